// Construction of the SMTP engine and the upkeep of its part store: the pending
// attachment and inline-image parts, kSmtpMaxParts slots kept in four arrays.
#include "smtp/SmtpCore.h"

namespace Korvel {

SmtpCore::SmtpCore() {
    SetSink(this);
    m_PartHeaders.SetSize(kSmtpMaxParts);
}

SmtpCore::~SmtpCore() {
    // The transport closes a socket that is still open; nothing is sent.
    SetSink(nullptr);
}

void SmtpCore::ClearPartSlot(int slot) {
    if (slot < 0 || slot >= kSmtpMaxParts) {
        return;
    }
    m_PartHeaders[slot].Empty();
    m_pPartData[slot].reset();
    m_PartDataLength[slot] = 0;
    m_PartFile[slot] = Platform::File();
    m_PartFileLength[slot] = 0;
    m_sPartFileEncoding[slot] = 0;
    m_sPartKanaOption[slot] = 0;
    m_lPartSize[slot] = 0;
    m_sPartKind[slot] = kPartAttachment;
}

void SmtpCore::ReleaseAllParts() {
    for (int slot = 0; slot < kSmtpMaxParts; ++slot) {
        ClearPartSlot(slot);
    }
    m_sPartNum = 0;
    m_sAttachCount = 0;
    m_sImageCount = 0;
    m_bMime = 0;
}

}  // namespace Korvel
