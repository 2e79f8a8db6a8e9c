// Fuzzes the SMTP engine's reply reader with whatever a hostile server may send:
// the greeting (Connect's reading and judging of it), the EHLO reply lines (AUTH
// and DSN offers), the AUTH challenges of LOGIN and CRAM-MD5 (the Base64 challenge
// is decoded and answered) and the replies of one whole transaction, all read
// through the transport's line reader from a stream that hands the input out in
// pieces of a size the input chooses.
//
// Input: byte 0 chooses the piece size (1 to 64, or all at once), byte 1 the
// authentication mechanism (bits 0, 1 and 6: SmtpAuthType 0 to 7), whether DSN is
// asked for, and whether secrets may go in the clear (bit 7); the rest is the
// server's byte stream. The engine's writes are accepted and dropped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/transport/ByteStream.h"
#include "fuzz/FuzzInput.h"
#include "smtp/SmtpCore.h"

namespace {

using Korvel::StreamResult;

/// The server side: reads hand out the input, `piece` bytes at a time; then the
/// stream ends. Writes always succeed.
class InputStream final : public Korvel::ByteStream {
  public:
    InputStream(const uint8_t* data, size_t size, size_t piece)
        : m_data(data), m_size(size), m_piece(piece) {}

    StreamResult Read(std::span<char> into, int32_t /*timeoutMs*/) override {
        if (m_offset == m_size) {
            return {StreamResult::Outcome::EndOfStream, 0, 0};
        }
        const size_t count = std::min({into.size(), m_piece, m_size - m_offset});
        std::copy_n(m_data + m_offset, count, into.data());
        m_offset += count;
        return {StreamResult::Outcome::Transferred, count, 0};
    }
    StreamResult Write(std::span<const char> from, int32_t /*timeoutMs*/) override {
        return {StreamResult::Outcome::Transferred, from.size(), 0};
    }
    void Close() override {}

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_offset = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t piece = data[0] % 65 == 0 ? SIZE_MAX : data[0] % 65;
    const uint8_t options = data[1];
    InputStream stream(data + 2, size - 2, piece);

    Korvel::SmtpCore core;
    core.m_ShowErrorMessage = 0;
    core.m_DomainAddress = "client.example";
    core.m_From = "taro@example.test";
    core.m_To = "hanako@example.test,Jiro <jiro@example.test>";
    core.m_DocInput = "Hello\r\n.\r\nBye";
    core.m_SmtpAuthType = (options & 3) | ((options & 64) != 0 ? 4 : 0);
    core.m_bAllowClearAuth = (options & 128) != 0 ? 1 : 0;
    core.m_AccessToken = "ya29.token";
    core.m_DeliveryStatusNotify = (options >> 2) & 3;
    core.m_EnvelopeID = "QQ314159";
    if ((options & 16) != 0) {
        core.m_UserID = "taro";
        core.m_Password = "taro-pass";
    }
    Korvel::Fuzz::Check(core.UseStream(&stream));

    // The greeting as Connect reads it, then sessions on the same stream until it
    // ends: each SendMessage runs the greeting exchange when due, authentication,
    // MAIL FROM, RCPT TO, DATA and ".", judging every reply.
    const char* greeting = core.ReceiveReply();
    if (greeting == nullptr || Korvel::SmtpCore::IsFailureReply(greeting)) {
        return 0;
    }
    Korvel::Fuzz::Check(core.ReceivedLineLength() < core.m_szLineBuf.size());
    core.EnterState(Korvel::SmtpSessionState::Connected);
    for (int round = 0; round < 4 && core.IsConnected(); ++round) {
        const int16_t status = core.SendMessage();
        // A reply code's number, or one of the sign-in statuses 611-614.
        Korvel::Fuzz::Check((status >= 0 && status <= 554) || (status >= 611 && status <= 614));
        if (status == 111 || status == 112) {
            break;
        }
    }
    core.Noop();
    core.Quit();
    return 0;
}
