// The POP3 listings against a server whose every byte is the fuzzer's: the
// engine reads the input as the server's replies (through a stream layer, no
// socket) and runs ListMessageID, ListMail in both forms and GetUIDLList, in
// single or partial mode, with a format taken from the input. Whatever arrives,
// no operation may crash, read or write out of bounds, or leave a list larger
// than the lines it read; each ends when the input does.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "pop3/Pop3Core.h"

namespace {

/// Serves the fuzz input as the server's bytes, then end of stream; swallows writes.
class ReplayStream : public Korvel::ByteStream {
  public:
    explicit ReplayStream(std::string_view bytes) : m_bytes(bytes) {}
    Korvel::StreamResult Read(std::span<char> into, int32_t) override {
        if (m_position >= m_bytes.size()) {
            return {Korvel::StreamResult::Outcome::EndOfStream, 0, 0};
        }
        // Small, varying pieces, so that lines arrive split.
        const std::size_t n =
            std::min({into.size(), m_bytes.size() - m_position, std::size_t{1} + m_position % 97});
        std::memcpy(into.data(), m_bytes.data() + m_position, n);
        m_position += n;
        return {Korvel::StreamResult::Outcome::Transferred, n, 0};
    }
    Korvel::StreamResult Write(std::span<const char> from, int32_t) override {
        return {Korvel::StreamResult::Outcome::Transferred, from.size(), 0};
    }
    void Close() override {}

  private:
    std::string_view m_bytes;
    std::size_t m_position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    if (size < 2) {
        return 0;
    }
    const uint8_t mode = data[0];
    // The first line after the mode byte is the ListMailFormat, the rest the server.
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t newline = std::min(rest.find('\n'), rest.size());
    const std::string format(rest.substr(0, std::min<std::size_t>(newline, 200)));
    const std::string_view server = rest.substr(std::min(newline + 1, rest.size()));

    // The stream outlives the engine, which ends it when it is destroyed.
    ReplayStream stream(server);
    Pop3Core core;
    core.m_ShowErrorMessage = 0;
    core.m_MessagePartial = (mode & 1) != 0 ? tkMsgPartial : tkMsgSingle;
    core.m_bNumbering = (mode & 2) != 0 ? 1 : 0;
    core.m_ListMailFormat = CString(format.c_str());
    core.UseStream(&stream);
    core.EnterState(Pop3SessionState::Authenticated);

    int16_t count = 0;
    OptionalList list;
    switch ((mode >> 2) % 4) {
        case 0:
            core.ListMessageID(count, list);
            break;
        case 1:
            core.ListMail(count, list);
            break;
        case 2: {
            std::shared_ptr<DataSet> ds;
            core.ListMail(ds);
            break;
        }
        default:
            core.GetUIDLList(count, list);
            break;
    }
    Fuzz::Check(count >= 0);
    Fuzz::Check(!list || list->size() <= server.size());
    Fuzz::Check(core.m_sMessageCount >= 0);
    if (core.m_MessagePartial == tkMsgPartial) {
        for (const MailListEntry& entry : core.m_pMailList) {
            Fuzz::Check(entry.pParts.size() == static_cast<std::size_t>(entry.sPartTotal));
        }
    }
    return 0;
}
