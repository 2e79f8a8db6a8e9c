// Filling a test user's maildrop directly, for the POP3 tests and benchmarks: a
// message file written into the user's Maildir is what Dovecot serves at the next
// POP3 session (it picks up new files in Maildir/new), so a listing test needs no
// SMTP delivery. Messages that must travel through Postfix are sent with this
// library's own Smtp (see SendThroughPostfix); a maildrop is emptied through POP3
// (EmptyMaildropThroughPop3).
//
// The users "pop3a", "pop3b", "pop3c", "pop3tls" and "pop3bench" of scripts/mail-servers.sh
// each belong to one test (or the benchmark) alone, so that a listing sees exactly
// the messages that test put there even while other tests run in parallel.
#pragma once

#include <korvel/Pop3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/MailServers.h"

namespace Korvel::Test {

// The test user named `name` ("pop3a", ...); aborts the test program when the env
// file has no such user (scripts/mail-servers.sh predates it: restart the servers).
const MailUser& MaildropUser(std::string_view name);

// Writes `message` (CR LF line ends, as Dovecot stores mail here) into
// `maildir`/new the way a delivery agent does: into tmp/ first, then renamed, owned
// by the Maildir's owner. Returns false when the file could not be written.
bool DeliverToMaildir(const std::string& maildir, std::string_view message);

// Delivers `count` messages, the k-th (0-based) being message(k). Returns false at
// the first failure.
bool DeliverManyToMaildir(const std::string& maildir, std::size_t count,
                          const std::function<std::string(std::size_t)>& message);

// A small message: From, To, Subject (raw header text, e.g. an encoded word) and a
// one-line body, with CR LF line ends.
std::string SimpleMessage(const std::string& to, const std::string& subject,
                          const std::string& body = "Hello");

// Empties `user`'s maildrop through POP3 itself: STAT, DELE of every message, QUIT.
// Files removed from the Maildir behind Dovecot's back can stay in its index for a
// moment (listed, then refused by TOP), so the POP3 tests empty a maildrop this way.
// Returns false when a step fails.
bool EmptyMaildropThroughPop3(const MailUser& user);

// Sends one message to `to` through the real Postfix with the library's Smtp, from
// User(0) with the name "Taro": Subject (UTF-8), body text, and, with partial on, split into
// message/partial fragments. Returns SendMessage's status (or Connect's).
int SendThroughPostfix(const std::string& to, const std::string& subject, const std::string& body,
                       bool partial = false);

// Sends one message to `to` through the real Postfix as SendThroughPostfix does, with the
// header line `header` added (e.g. "X-Korvel-Test: <token>", by which a test finds it
// among others), a one-line body and the file at `file` as its one attachment, Base64
// encoded. The time-outs allow for a 20 MB file. Returns the first status that is not 0
// (Connect's, SendMultiMessage's or SendMessage's).
int SendAttachmentThroughPostfix(const std::string& to, const std::string& header,
                                 const std::string& subject, const std::string& file);

// The numbers of the messages of `pop3`'s session (logged in) by the value of their
// header field `field` (its name and ": ", e.g. "X-Korvel-Test: "), read with TOP: how a
// test finds its own messages whatever order they were delivered and numbered in.
inline std::map<std::string, std::vector<int16_t>> MessageNumbersBy(Pop3& pop3,
                                                                    const std::string& field) {
    std::map<std::string, std::vector<int16_t>> numbers;
    int16_t count = 0;
    OptionalList ids;
    EXPECT_EQ(pop3.ListMessageID(count, ids), 0);
    for (int16_t n = 1; n <= count; ++n) {
        OptionalList header;
        EXPECT_EQ(pop3.RetrieveHeader(n, header), 0);
        for (const std::string& f : header.value_or(std::vector<std::string>{})) {
            if (f.rfind(field, 0) == 0) {
                numbers[f.substr(field.size())].push_back(n);
            }
        }
    }
    return numbers;
}

}  // namespace Korvel::Test
