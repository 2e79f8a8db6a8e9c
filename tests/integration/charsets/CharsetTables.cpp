// What the charset tables share (see CharsetTables.h).
#include "CharsetTables.h"

#include <korvel/Imap4.h>
#include <korvel/Mail.h>
#include <korvel/Pop3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "support/Maildrop.h"
#include "support/TestData.h"
#include "support/ToolRunner.h"

namespace Korvel::Test::Charsets {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kTimeOut = 20000;

fs::path SourceTree() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

/// The value of header field `name` in `fields` (entries "Name: value"), unfolded
/// (CR LF before white space removed); nullopt when absent.
std::optional<std::string> FieldValue(const std::vector<std::string>& fields,
                                      const std::string& name) {
    const std::string prefix = Lower(name) + ":";
    for (const std::string& field : fields) {
        if (Lower(field.substr(0, prefix.size())) == prefix) {
            std::string value = field.substr(prefix.size());
            for (size_t at; (at = value.find("\r\n")) != std::string::npos;) {
                value.erase(at, 2);
            }
            return Trimmed(value);
        }
    }
    return std::nullopt;
}

/// A header block ("A: 1\r\n b\r\nB: 2\r\n") as its fields, continuations kept.
std::vector<std::string> SplitHeader(const std::string& header) {
    std::vector<std::string> fields;
    std::istringstream in(header);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
            fields.back() += "\r\n" + line;
        } else if (!line.empty()) {
            fields.push_back(line);
        }
    }
    return fields;
}

/// The display name of a From value ("" for an address alone); quotes removed.
std::string DisplayName(const std::string& from) {
    const size_t angle = from.rfind('<');
    if (angle == std::string::npos) {
        return "";
    }
    std::string name = Trimmed(from.substr(0, angle));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    return name;
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? ", " : "") + JsonString(items[i]);
    }
    return out + "]";
}

/// The name of the one file in `dir`, or "" when there is none.
std::string OnlyFileIn(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file()) {
            return entry.path().filename().string();
        }
    }
    return "";
}

fs::path FreshDir(const fs::path& dir) {
    fs::create_directories(dir);
    return dir;
}

/// Notes a failed step; true when `status` is 0.
bool Step(std::vector<std::string>& failures, const std::string& where, const char* what,
          int status) {
    if (status != 0) {
        failures.push_back(where + ": " + what + ": " + std::to_string(status));
    }
    return status == 0;
}

/// Fills the fields that come from a decoded header and a Mail record.
void ReadHeaderAndMail(Reading& reading, const std::vector<std::string>& fields,
                       const std::shared_ptr<Mail>& mail) {
    reading["subject"] = JsonString(FieldValue(fields, "Subject").value_or(""));
    reading["from_name"] = JsonString(DisplayName(FieldValue(fields, "From").value_or("")));
    if (mail) {
        reading["mail_subject"] = JsonString(mail->Subject().value_or(""));
        reading["mail_from_name"] = JsonString(DisplayName(mail->From().value_or("")));
        reading["mail_body"] = JsonString(mail->Body().value_or(""));
    }
}

}  // namespace

fs::path DataDir() {
    return SourceTree() / "tests" / "data" / "charsets";
}

std::vector<SentRow> SentRows() {
    std::vector<SentRow> rows;
    std::ifstream in(DataDir() / "sent.tsv", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        for (std::string cell; std::getline(cellsIn, cell, '\t');) {
            cells.push_back(cell);
        }
        if (cells.size() == 6) {
            rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
        }
    }
    return rows;
}

Readings ReadWithPop3(const MailUser& user, const fs::path& work,
                      std::vector<std::string>& failures) {
    Readings readings;
    Pop3 pop3;
    pop3.SetRemoteHost(MailServers::Pop3Host());
    pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
    pop3.SetReceiveTimeOut(kTimeOut);
    pop3.SetUserID(user.name);
    pop3.SetPassword(user.password);
    if (!Step(failures, "pop3", "Connect", pop3.Connect()) ||
        !Step(failures, "pop3", "Authenticate", pop3.Authenticate())) {
        return readings;
    }
    for (const auto& [row, numbers] : MessageNumbersBy(pop3, std::string(kRowField) + ": ")) {
        const int16_t n = numbers.front();
        const std::string where = "pop3: " + row;
        Reading& reading = readings[row];
        OptionalList header;
        Step(failures, where, "RetrieveHeader", pop3.RetrieveHeader(n, header));
        std::shared_ptr<Mail> mail;
        Step(failures, where, "RetrieveMail", pop3.RetrieveMail(n, mail));
        ReadHeaderAndMail(reading, header.value_or(std::vector<std::string>{}), mail);

        OptionalList types;
        OptionalList names;
        if (Step(failures, where, "GetAttachmentInfo", pop3.GetAttachmentInfo(n, types, names))) {
            reading["attachments"] = JsonList(names.value_or(std::vector<std::string>{}));
        }
        if (names && !names->empty()) {
            const fs::path saved = FreshDir(work / "pop3-saved" / row);
            pop3.SetDocOutFilePath(saved.string() + "/");
            if (Step(failures, where, "SaveAttachment", pop3.SaveAttachment(n, names->front()))) {
                reading["saved"] = JsonString(OnlyFileIn(saved));
            }
        }

        const fs::path parts = FreshDir(work / "pop3-parts" / row);
        pop3.SetDocOutFilePath(parts.string() + "/");
        pop3.SetDocOutFileName((parts / "document.txt").string());
        pop3.SetDocOutType(tkDocOutFileName);
        bool mime = false;
        OptionalList partHeaders;
        OptionalList files;
        if (Step(failures, where, "RetrieveMessage",
                 pop3.RetrieveMessage(n, mime, partHeaders, files))) {
            // The text part is the one whose MIME header names a text type and no file.
            for (size_t i = 0; files && partHeaders && i < files->size() && i < partHeaders->size();
                 ++i) {
                const std::string head = Lower((*partHeaders)[i]);
                if (head.find("text/") != std::string::npos &&
                    head.find("name") == std::string::npos) {
                    reading["body"] = JsonString(ReadFile(parts / (*files)[i]));
                    break;
                }
            }
        }
    }
    Step(failures, "pop3", "Quit", pop3.Quit());
    return readings;
}

Readings ReadWithImap(const MailUser& user, const fs::path& work,
                      std::vector<std::string>& failures) {
    Readings readings;
    Imap4 imap;
    imap.SetRemoteHost(MailServers::ImapHost());
    imap.SetRemotePort(static_cast<int16_t>(MailServers::ImapPort()));
    imap.SetReceiveTimeOut(kTimeOut);
    imap.SetUserID(user.name);
    imap.SetPassword(user.password);
    imap.SetMailBoxName("INBOX");
    if (!Step(failures, "imap", "Connect", imap.Connect()) ||
        !Step(failures, "imap", "LogIn", imap.LogIn()) ||
        !Step(failures, "imap", "SelectMailBox", imap.SelectMailBox())) {
        return readings;
    }
    imap.SetDocOutType(tkDocOutFileName);
    for (int32_t n = 1; n <= imap.NumOfMails(); ++n) {
        Imap4::OptionalString header;
        if (!Step(failures, "imap: message " + std::to_string(n), "FetchMailHeader",
                  imap.FetchMailHeader(n, header))) {
            continue;
        }
        const std::vector<std::string> fields = SplitHeader(header.value_or(""));
        const std::optional<std::string> row = FieldValue(fields, kRowField);
        if (!row) {
            continue;
        }
        const std::string where = "imap: " + *row;
        Reading& reading = readings[*row];
        std::shared_ptr<Mail> mail;
        Step(failures, where, "FetchMail", imap.FetchMail(n, mail));
        ReadHeaderAndMail(reading, fields, mail);

        OptionalList types;
        OptionalList names;
        OptionalList encodings;
        OptionalList sizes;
        if (!Step(failures, where, "FetchMailStructure",
                  imap.FetchMailStructure(n, types, names, encodings, sizes)) ||
            !types || !names) {
            continue;
        }
        std::vector<std::string> named;
        for (size_t i = 0; i < names->size() && i < types->size(); ++i) {
            const auto part = static_cast<int32_t>(i + 1);
            const std::string& name = (*names)[i];
            const fs::path dir = FreshDir(work / "imap-parts" / *row / std::to_string(part));
            imap.SetDocOutFilePath(dir.string() + "/");
            imap.SetDocOutFileName("unnamed.txt");  // a name within DocOutFilePath
            if (!name.empty()) {
                named.push_back(name);
                if (Step(failures, where, "FetchMailAttachment (file)",
                         imap.FetchMailAttachment(n, part))) {
                    reading["saved"] = JsonString(OnlyFileIn(dir));
                }
            } else if (Lower((*types)[i]).rfind("text/", 0) == 0 && reading.count("body") == 0) {
                if (Step(failures, where, "FetchMailAttachment (text)",
                         imap.FetchMailAttachment(n, part))) {
                    reading["body"] = JsonString(ReadFile(dir / "unnamed.txt"));
                }
            }
        }
        reading["attachments"] = JsonList(named);
    }
    Step(failures, "imap", "LogOut", imap.LogOut());
    return readings;
}

namespace {

/// {"pop3": {...}, "imap": {...}} of the readings, as JSON.
std::string LibraryJson(const Readings& pop3, const Readings& imap) {
    const auto object = [](const Readings& readings) {
        std::string out = "{";
        for (const auto& [row, reading] : readings) {
            out += (out.size() > 1 ? ", " : "") + JsonString(row) + ": {";
            bool first = true;
            for (const auto& [key, value] : reading) {
                out += (first ? "" : ", ") + JsonString(key) + ": " + value;
                first = false;
            }
            out += "}";
        }
        return out + "}";
    };
    return "{\"pop3\": " + object(pop3) + ", \"imap\": " + object(imap) + "}";
}

}  // namespace

void ReadBackAndCompare(const std::string& mode, const MailUser& user, const fs::path& work,
                        const std::vector<std::string>& rows, std::vector<std::string> failures) {
    const Readings imap = ReadWithImap(user, work, failures);
    const Readings pop3 = ReadWithPop3(user, work, failures);
    std::string table = "{\"rows\": [";
    for (size_t i = 0; i < rows.size(); ++i) {
        table += (i > 0 ? ", " : "") + rows[i];
    }
    table += "], \"library\": " + LibraryJson(pop3, imap) + "}";
    const fs::path result = work / "result.json";
    std::ofstream(result, std::ios::binary) << table;
    if (!failures.empty()) {
        ADD_FAILURE() << "steps that failed:\n" << Lines(failures);
    }
    const std::string differences = RunTables(mode, result.string());
    if (!differences.empty()) {
        ADD_FAILURE() << "row: field: reader: got ... expected ... (the messages and readings are "
                      << "in " << work << ")\n"
                      << differences;
    }
}

std::string RunTables(const std::string& mode, const std::string& argument) {
    const fs::path script = SourceTree() / "tests" / "integration" / "charsets" / "tables.py";
    const ToolRun run =
        RunProgram("python3", ShellQuote(script.string()) + " " + mode +
                                  (argument.empty() ? "" : " " + ShellQuote(argument)));
    std::string out = run.output + run.errors;
    if (run.exitStatus != 0) {
        out += "tables.py " + mode + " ended with status " + std::to_string(run.exitStatus) + "\n";
    }
    return out;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

}  // namespace Korvel::Test::Charsets
