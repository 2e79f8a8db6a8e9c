// What the charset tables share: where their data live, the reading of a whole
// maildrop by the library's own Pop3 and Imap4 (one session each), and the
// comparison of everything by tables.py, which prints one line per difference
// ("ROW: FIELD: READER: got ... expected ...").
//
// Every message of a table carries "X-Korvel-Row: <row>", by which the readings
// are keyed, whatever order the server numbers the messages in.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/MailServers.h"

namespace Korvel::Test::Charsets {

/// The header field that names a message's row.
inline constexpr const char* kRowField = "X-Korvel-Row";

/// tests/data/charsets in the source tree.
std::filesystem::path DataDir();

/// One row of sent.tsv: the text sent as Subject, body and attachment name (with
/// ".bin"), the From name, and the forms a reader gives back.
struct SentRow {
    std::string row;
    std::string wire;  // "UTF-8" or "ISO-2022-JP"
    std::string text;
    std::string name;
    std::string textBack;
    std::string nameBack;
};

/// The rows of tests/data/charsets/sent.tsv (empty when it cannot be read).
std::vector<SentRow> SentRows();

/// What the library read of one message, each field as a JSON value
/// ({"subject": "\"...\"", ...}); the keys are those tables.py compares.
using Reading = std::map<std::string, std::string>;
/// Row -> reading.
using Readings = std::map<std::string, Reading>;

/// Reads every message of `user`'s maildrop over POP3 (one session: TOP for the
/// decoded header, RetrieveMail, GetAttachmentInfo, RetrieveMessage for the text
/// part, SaveAttachment), with the files under `work`. A step that fails is noted
/// in `failures` ("pop3: ROW: RetrieveMail: 1142") and its fields are left out.
Readings ReadWithPop3(const MailUser& user, const std::filesystem::path& work,
                      std::vector<std::string>& failures);

/// The same over IMAP (one session: FetchMailHeader, FetchMail, FetchMailStructure,
/// FetchMailAttachment of the text part and of the attachment).
Readings ReadWithImap(const MailUser& user, const std::filesystem::path& work,
                      std::vector<std::string>& failures);

/// Reads `user`'s maildrop with Imap4 and then Pop3, writes {"rows": [rows...],
/// "library": {"pop3": ..., "imap": ...}} into `work`/result.json, runs
/// "tables.py MODE" over it, and adds a test failure for the steps that failed
/// (`failures`, and those of the readings) and one for the differences printed.
/// `rows` are JSON objects, one per row.
void ReadBackAndCompare(const std::string& mode, const MailUser& user,
                        const std::filesystem::path& work, const std::vector<std::string>& rows,
                        std::vector<std::string> failures);

/// Runs "tables.py MODE ARGUMENT" and returns what it printed (the differences),
/// with its error output and a note when it did not end with status 0.
std::string RunTables(const std::string& mode, const std::string& argument = {});

/// `lines` as one text, one per line.
std::string Lines(const std::vector<std::string>& lines);

}  // namespace Korvel::Test::Charsets
