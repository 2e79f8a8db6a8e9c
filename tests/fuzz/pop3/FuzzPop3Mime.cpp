// The MIME decomposition of a received message held whole in the fuzz input: the
// engine reads it as a RETR response (dot-stuffed, then the terminator, through a
// stream layer) and RetrieveMessage writes its document and parts into a scratch
// folder, then GetAttachmentInfo lists the attachments of the same bytes and
// SaveAttachment saves the first. Whatever the message holds, nothing may crash,
// read or write out of bounds, write outside the folder, or list more parts than
// the message has lines.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "pop3/Pop3Core.h"

namespace {

/// Serves the same RETR response for every command, then end of stream.
class RetrStream : public Korvel::ByteStream {
  public:
    explicit RetrStream(std::string response) : m_response(std::move(response)) {}
    Korvel::StreamResult Read(std::span<char> into, int32_t) override {
        if (m_position >= m_response.size()) {
            if (!m_commandSent) {
                return {Korvel::StreamResult::Outcome::EndOfStream, 0, 0};
            }
            m_commandSent = false;
            m_position = 0;
        }
        const std::size_t n = std::min(
            {into.size(), m_response.size() - m_position, std::size_t{1} + m_position % 61});
        std::memcpy(into.data(), m_response.data() + m_position, n);
        m_position += n;
        return {Korvel::StreamResult::Outcome::Transferred, n, 0};
    }
    Korvel::StreamResult Write(std::span<const char> from, int32_t) override {
        m_commandSent = true;
        return {Korvel::StreamResult::Outcome::Transferred, from.size(), 0};
    }
    void Close() override {}

  private:
    std::string m_response;
    std::size_t m_position = 0;
    bool m_commandSent = false;
};

/// The message as a RETR response: CR LF lines, each leading "." doubled.
std::string Response(std::string_view message) {
    std::string out = "+OK\r\n";
    bool lineStart = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\n' && (i == 0 || message[i - 1] != '\r')) {
            out += '\r';
        }
        if (lineStart && c == '.') {
            out += '.';
        }
        out += c;
        lineStart = c == '\n';
    }
    if (!lineStart) {
        out += "\r\n";
    }
    return out + ".\r\n";
}

std::filesystem::path ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvel-fuzz-mime-XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp");
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    if (size == 0 || size > (1U << 16)) {
        return 0;
    }
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path folder = ScratchFolder();
    const std::filesystem::path parts = folder / "parts";
    std::filesystem::remove_all(parts);
    std::filesystem::create_directories(parts);

    RetrStream stream(Response(message));
    Pop3Core core;
    core.m_ShowErrorMessage = 0;
    core.m_DocOutFilePath = CString((parts.string() + "/").c_str());
    core.m_DocOutFileName = CString((folder / "document.txt").string().c_str());
    core.m_DocOutType = (data[0] & 1) != 0 ? tkDocOutFileName : tkDocOutProperty;
    core.UseStream(&stream);
    core.EnterState(Pop3SessionState::Authenticated);

    const auto lines = static_cast<std::size_t>(std::count(message.begin(), message.end(), '\n'));
    bool mime = false;
    int16_t count = 0;
    OptionalList headers;
    OptionalList names;
    core.RetrieveMessage(1, mime, count, headers, names);
    Fuzz::Check(count >= 0);
    Fuzz::Check(!names || names->size() <= lines + 1);
    Fuzz::Check(!names || !headers || names->size() == headers->size());
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        Fuzz::Check(name == "parts" || name == "document.txt");
    }

    if (core.SessionState() == Pop3SessionState::Authenticated) {
        OptionalList types;
        OptionalList listed;
        core.GetAttachmentInfo(1, count, types, listed);
        Fuzz::Check(count >= 0);
        if (listed && !listed->empty() && core.SessionState() == Pop3SessionState::Authenticated) {
            core.SaveAttachment(1, listed->front());
        }
    }
    return 0;
}
