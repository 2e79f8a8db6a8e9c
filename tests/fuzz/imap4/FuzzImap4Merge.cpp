// MergePartialMails against a fuzzed server. The input's first byte chooses the
// message number and whether UIDPLUS is known; the rest, split at "\x01", is the
// server's answer to each command in turn ("@" stands for the command's tag), so
// that mutations reach every step. Whatever the server says, the merge ends with
// one of its statuses, and it never changes the mailbox out of order: no STORE
// before a completed APPEND, every STORE and EXPUNGE of the fragments by UID
// except the plain EXPUNGE, which comes only after "UID SEARCH DELETED", and
// "UID EXPUNGE" only with UIDPLUS.
#include <algorithm>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "foundation/transport/ByteStream.h"
#include "fuzz/FuzzInput.h"
#include "imap4/Imap4Core.h"

namespace {

using namespace Korvel;

/// Gives the next answer after each command line the client writes.
class AnsweringStream : public ByteStream {
  public:
    explicit AnsweringStream(std::vector<std::string> answers) : m_answers(std::move(answers)) {}

    StreamResult Read(std::span<char> into, int32_t) override {
        if (m_pending.empty()) {
            return {StreamResult::Outcome::EndOfStream, 0, 0};
        }
        const std::size_t n = std::min({into.size(), m_pending.size(), std::size_t{11}});
        std::copy_n(m_pending.begin(), n, into.begin());
        m_pending.erase(0, n);
        return {StreamResult::Outcome::Transferred, n, 0};
    }
    StreamResult Write(std::span<const char> from, int32_t) override {
        const std::string_view text(from.data(), from.size());
        if (text.starts_with("tk")) {
            const std::string tag(text.substr(0, text.find(' ')));
            const std::size_t end = text.find("\r\n");
            m_commands.emplace_back(text.substr(tag.size() + 1, end == std::string_view::npos
                                                                    ? std::string_view::npos
                                                                    : end - tag.size() - 1));
            if (m_next < m_answers.size()) {
                std::string answer = m_answers[m_next++];
                for (std::size_t at = answer.find('@'); at != std::string::npos;
                     at = answer.find('@', at + tag.size())) {
                    answer.replace(at, 1, tag);
                }
                m_pending += answer;
            }
        }
        return {StreamResult::Outcome::Transferred, from.size(), 0};
    }
    void Close() override {}

    const std::vector<std::string>& Commands() const { return m_commands; }

  private:
    std::vector<std::string> m_answers;
    std::size_t m_next = 0;
    std::string m_pending;
    std::vector<std::string> m_commands;
};

std::vector<std::string> Answers(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> answers;
    for (std::size_t at = 0; at <= input.size();) {
        const std::size_t end = std::min(input.find('\x01', at), input.size());
        answers.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    return answers;
}

bool Starts(const std::string& command, std::string_view word) {
    return command.starts_with(word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    AnsweringStream stream(Answers(data + 1, size - 1));
    Imap4Core core;
    core.m_ShowErrorMessage = 0;
    Fuzz::Check(core.UseStream(&stream));
    core.m_bConnected = 1;
    const bool uidPlus = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0) {
        core.m_session.Observe(uidPlus ? "* CAPABILITY IMAP4rev1 UIDPLUS"
                                       : "* CAPABILITY IMAP4rev1");
    }
    constexpr int32_t kNumbers[] = {5, 1, 2147483647, 0, -1, 2147483646, 3, 100};
    const int32_t number = kNumbers[(data[0] >> 2) % 8];

    const int16_t status = core.MergePartialMails(number);
    Fuzz::Check(core.m_nResponseMode == kModeNone);
    Fuzz::Check(status == 0 || (status >= 2009 && status <= 2014) || status == 2016 ||
                status == 2021 || (status >= 2024 && status <= 2030));

    bool appended = false;
    bool searched = false;
    for (std::size_t i = 0; i < stream.Commands().size(); ++i) {
        const std::string& command = stream.Commands()[i];
        if (Starts(command, "APPEND")) {
            appended = true;
        }
        if (command.find("STORE") != std::string::npos) {
            Fuzz::Check(appended && Starts(command, "UID STORE "));
        }
        if (Starts(command, "UID SEARCH DELETED")) {
            searched = true;
        }
        if (Starts(command, "EXPUNGE")) {
            Fuzz::Check(appended && searched && !core.m_session.HasCapability("UIDPLUS"));
        }
        if (Starts(command, "UID EXPUNGE")) {
            Fuzz::Check(appended && core.m_session.HasCapability("UIDPLUS"));
        }
    }
    if (number < 1) {
        Fuzz::Check(stream.Commands().empty());
    }
    return 0;
}
