// The response reader and SendCommand's dispatch on arbitrary server bytes: the
// first input byte chooses the operation (and so the mode whose handlers run; its
// high bit UseUid), the rest is what the server sends. Whatever it sends, the operation ends (the
// input ends in end of stream), the mode is back to 0, and nothing reads or writes out of bounds.
#include <algorithm>
#include <span>

#include "foundation/transport/ByteStream.h"
#include "fuzz/FuzzInput.h"
#include "imap4/Imap4Core.h"

namespace {

using namespace Korvel;

/// Hands out the input in small reads, accepts every write, then ends.
class InputStream : public ByteStream {
  public:
    explicit InputStream(std::span<const char> input) : m_input(input) {}
    StreamResult Read(std::span<char> into, int32_t) override {
        if (m_input.empty()) {
            return {StreamResult::Outcome::EndOfStream, 0, 0};
        }
        const std::size_t n = std::min({into.size(), m_input.size(), std::size_t{7}});
        std::copy_n(m_input.begin(), n, into.begin());
        m_input = m_input.subspan(n);
        return {StreamResult::Outcome::Transferred, n, 0};
    }
    StreamResult Write(std::span<const char> from, int32_t) override {
        return {StreamResult::Outcome::Transferred, from.size(), 0};
    }
    void Close() override {}

  private:
    std::span<const char> m_input;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto bytes = Fuzz::Bytes(data + 1, size - 1);
    InputStream stream(std::span<const char>(bytes.get(), size - 1));
    Imap4Core core;
    core.m_ShowErrorMessage = 0;
    Fuzz::Check(core.UseStream(&stream));
    core.m_bConnected = 1;
    std::optional<std::vector<std::string>> names;
    int32_t count = 0, a = 0, b = 0, c = 0;
    int64_t next = 0, validity = 0;
    std::vector<std::string> listed, attributes;
    std::vector<int32_t> numbers, flags;
    std::optional<std::vector<std::string>> entries;
    std::optional<std::vector<int32_t>> entryFlags;
    core.m_bUseUid = static_cast<uint8_t>(data[0] >> 7);
    switch (data[0] % 16) {
        case 0:
            core.Noop();
            break;
        case 1:
            core.ListMailBox("", "*", names, count);
            Fuzz::Check(!names || names->size() == static_cast<std::size_t>(count));
            break;
        case 2:
            core.ListSubscribed("", "*", names, count);
            break;
        case 3:
            core.SelectMailBox();
            break;
        case 4:
            core.ExamineMailBox();
            break;
        case 5:
            core.Status("INBOX", a, b, c);
            break;
        case 6:
            core.Capablity();
            break;
        case 7:
            core.Authenticate("PLAIN");
            break;
        case 8:
            core.m_Password = "\x93\xfa";  // a literal that waits for "+"
            core.LogIn();
            break;
        case 9:
            core.Namespace();
            break;
        case 10:
            core.Idle(100, listed);
            break;
        case 11:
            core.Move("2:4", "Archive");
            break;
        case 12:
            core.FetchChangedSince(917, numbers, flags);
            Fuzz::Check(numbers.size() == flags.size());
            break;
        case 13:
            core.ListMailBoxAttributes("", "*", listed, attributes);
            Fuzz::Check(listed.size() == attributes.size());
            break;
        case 14:
            core.m_ListMailFormat = "%Subject:/8";
            core.SelectMailBox();
            core.ListNewestMails(20, count, entries, entryFlags);
            break;
        default:
            core.StatusItems("INBOX", a, b, c, next, validity);
            break;
    }
    Fuzz::Check(core.m_nResponseMode == 0);
    Fuzz::Check(core.m_MailBoxList.empty());
    core.UseStream(nullptr);
    return 0;
}
