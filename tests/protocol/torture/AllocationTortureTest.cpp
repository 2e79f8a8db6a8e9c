// Allocation torture (the way curl tests its allocations): a POP3 retrieval of a
// multipart message and an IMAP attachment fetch, each run again and again with
// the Nth allocation of the run failing, for every N the run makes. Every call
// must return a status (an out-of-memory status or another failure), never let
// an exception escape or abort; under AddressSanitizer nothing may leak.
//
// This executable replaces the global operator new: an allocation fails only
// while the test thread has armed the counter, so the server thread and the test
// framework allocate freely.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <korvel/Imap4.h>
#include <korvel/Platform.h>
#include <korvel/Pop3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

thread_local bool g_armed = false;
thread_local long g_count = 0;
thread_local long g_failAt = 0;

void* Allocate(std::size_t size, bool nothrow) {
    if (g_armed && ++g_count == g_failAt) {
        if (nothrow) {
            return nullptr;
        }
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr && !nothrow) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size, false);
}
void* operator new[](std::size_t size) {
    return Allocate(size, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, true);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace Korvel::Test {
namespace {

/// A loopback server that answers every command by its name, whatever the
/// client does (a client that fails half-way simply closes), one connection at
/// a time, until it is destroyed.
class TolerantServer {
  public:
    using Answer = std::function<std::string(const std::string& line, bool& close)>;

    TolerantServer(std::string greeting, Answer answer)
        : m_greeting(std::move(greeting)), m_answer(std::move(answer)) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        // The components take a 16-bit signed port: one below 32768 is bound.
        for (uint16_t port = 20000 + static_cast<uint16_t>(getpid() % 10000); m_port == 0;
             port = port >= 32000 ? 20000 : port + 1) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                m_port = port;
            }
        }
        listen(m_listener, 16);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TolerantServer() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
        for (std::thread& talk : m_talks) {
            talk.join();
        }
    }
    int16_t Port() const { return static_cast<int16_t>(m_port); }

  private:
    void Serve() {
        while (!m_stop) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            // Each connection has a thread of its own, so that a client that
            // leaves one open never holds up the next.
            m_talks.emplace_back([this, client] {
                Talk(client);
                close(client);
            });
        }
    }
    void Talk(int client) {
        if (!SendAll(client, m_greeting)) {
            return;
        }
        timeval wait{1, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string pending;
        char buffer[4096];
        while (!m_stop) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, lf + 1);
                pending.erase(0, lf + 1);
                bool closeAfter = false;
                if (!SendAll(client, m_answer(line, closeAfter)) || closeAfter) {
                    return;
                }
            }
        }
    }
    static bool SendAll(int client, const std::string& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    std::string m_greeting;
    Answer m_answer;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_talks;
};

const std::string kPartHeader =
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n";
const std::string kPartBody = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\r\n";
const std::string kMessage =
    "From: =?UTF-8?B?5pel5pys?= <t@x>\r\nSubject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= t\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\npreamble\r\n"
    "--b\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n\xE6\x97\xA5\xE6\x9C\xAC text\r\n"
    "--b\r\n" +
    kPartHeader + "\r\n" + kPartBody + "--b--\r\n";

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Pop3Answer(const std::string& line, bool& closeAfter) {
    const std::string command = Upper(line.substr(0, 4));
    if (command == "RETR") {
        return "+OK\r\n" + kMessage + ".\r\n";
    }
    if (command == "STAT") {
        return "+OK 1 " + std::to_string(kMessage.size()) + "\r\n";
    }
    if (command == "QUIT") {
        closeAfter = true;
        return "+OK bye\r\n";
    }
    if (command == "USER" || command == "PASS" || command == "NOOP") {
        return "+OK\r\n";
    }
    return "-ERR unknown\r\n";
}

std::string ImapAnswer(const std::string& line, bool& closeAfter) {
    const size_t space = line.find(' ');
    const std::string tag = line.substr(0, space);
    const std::string rest = Upper(line.substr(space + 1));
    if (rest.rfind("LOGOUT", 0) == 0) {
        closeAfter = true;
        return "* BYE\r\n" + tag + " OK LOGOUT\r\n";
    }
    if (rest.rfind("SELECT", 0) == 0 || rest.rfind("EXAMINE", 0) == 0) {
        return "* 1 EXISTS\r\n* 0 RECENT\r\n" + tag + " OK [READ-WRITE] SELECT\r\n";
    }
    if (rest.rfind("CAPABILITY", 0) == 0) {
        return "* CAPABILITY IMAP4rev1\r\n" + tag + " OK\r\n";
    }
    if (rest.find("FETCH") != std::string::npos) {
        const bool mime = rest.find(".MIME]") != std::string::npos;
        const std::string& data = mime ? kPartHeader + "\r\n" : kPartBody;
        const std::string item = mime ? "BODY[2.MIME]" : "BODY[2]";
        return "* 1 FETCH (" + item + " {" + std::to_string(data.size()) + "}\r\n" + data +
               " FLAGS (\\Seen))\r\n" + tag + " OK FETCH\r\n";
    }
    return tag + " OK\r\n";
}

/// Runs `run` with the Nth allocation failing, for N = 1, 2, ... until a run
/// makes fewer than N allocations. Returns the number of runs; each status is
/// checked by `acceptable` after the run.
template <typename Run>
long Torture(Run run, const std::function<bool(int16_t)>& acceptable) {
    constexpr long kLimit = 200000;
    long n = 1;
    for (; n < kLimit; ++n) {
        std::vector<int16_t> statuses;
        statuses.reserve(16);
        bool escaped = false;
        g_count = 0;
        g_failAt = n;
        g_armed = true;
        try {
            run(statuses);
        } catch (...) {
            escaped = true;
        }
        g_armed = false;
        const long made = g_count;
        EXPECT_FALSE(escaped) << "an exception escaped with allocation " << n << " failing";
        for (const int16_t status : statuses) {
            EXPECT_TRUE(acceptable(status)) << "status " << status << " at allocation " << n;
        }
        if (made < n || escaped) {
            std::string seen;
            for (const int16_t status : statuses) {
                seen += std::to_string(status) + " ";
            }
            std::printf("runs: %ld; the last made %ld allocations, statuses %s\n", n, made,
                        seen.c_str());
            break;
        }
    }
    return n;
}

class AllocationTorture : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvel-torture-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        SetMessageBoxHandler([](const std::string&, int32_t) {});
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_F(AllocationTorture, Pop3RetrievalOfAMultipartMessage) {
    TolerantServer server("+OK ready\r\n", Pop3Answer);
    const long runs = Torture(
        [&](std::vector<int16_t>& statuses) {
            g_armed = false;
            Pop3 pop3;
            pop3.SetRemoteHost(std::string("127.0.0.1"));
            pop3.SetRemotePort(server.Port());
            pop3.SetUserID(std::string("taro"));
            pop3.SetPassword(std::string("secret"));
            pop3.SetDocOutFilePath(dir.string() + "/");
            pop3.SetDocOutFileName((dir / "doc.txt").string());
            pop3.SetDocOutType(tkDocOutFileName);
            pop3.SetReceiveTimeOut(2000);
            bool mime = false;
            int16_t parts = 0;
            OptionalList headers;
            OptionalList names;
            headers.emplace().reserve(4);
            names.emplace().reserve(4);
            g_armed = true;
            statuses.push_back(pop3.Connect());
            statuses.push_back(pop3.Authenticate());
            statuses.push_back(pop3.RetrieveMessage(1, mime, parts, headers, names));
            statuses.push_back(pop3.Quit());
            g_armed = false;
        },
        [](int16_t status) { return status >= 0; });
    EXPECT_GT(runs, 50);
    // The last run made every allocation it needed: the retrieval succeeded.
    EXPECT_EQ(std::filesystem::exists(dir / "a.bin"), true);
}

TEST_F(AllocationTorture, ImapAttachmentFetch) {
    TolerantServer server("* OK ready\r\n", ImapAnswer);
    const long runs = Torture(
        [&](std::vector<int16_t>& statuses) {
            g_armed = false;
            Imap4 imap;
            imap.SetRemoteHost(std::string("127.0.0.1"));
            imap.SetRemotePort(server.Port());
            imap.SetUserID(std::string("taro"));
            imap.SetPassword(std::string("secret"));
            imap.SetMailBoxName(std::string("INBOX"));
            imap.SetDocOutFilePath(dir.string() + "/");
            imap.SetDocOutType(tkDocOutFileName);
            imap.SetReceiveTimeOut(2000);
            g_armed = true;
            statuses.push_back(imap.Connect());
            statuses.push_back(imap.LogIn());
            statuses.push_back(imap.SelectMailBox());
            statuses.push_back(imap.FetchMailAttachment(1, 2));
            statuses.push_back(imap.LogOut());
            g_armed = false;
        },
        [](int16_t status) { return status >= 0; });
    EXPECT_GT(runs, 50);
    EXPECT_EQ(std::filesystem::exists(dir / "a.bin"), true);
}

}  // namespace
}  // namespace Korvel::Test
