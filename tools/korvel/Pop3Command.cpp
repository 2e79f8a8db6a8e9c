// "korvel pop3": connects and logs in with the Pop3 component, runs one
// subcommand (stat, list, uidl, header, retrieve, info, save, delete) and quits.
// Texts are UTF-8 in and out; --json prints the listings as one JSON document.
#include "Pop3Command.h"

#include <korvel/DataSet.h>
#include <korvel/Pop3.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Arguments.h"
#include "Common.h"
#include "Json.h"
#include "Listing.h"
#include "Progress.h"

namespace KorvelTool {

const char* const kPop3Help =
    R"(Usage: korvel pop3 SUBCOMMAND [N] [NAME] --server HOST --user NAME [options]

Reads a POP3 maildrop. Texts are UTF-8; Japanese headers and bodies are decoded.

Subcommands:
  stat                  the number of messages and their total size
  list                  one line per message from its header (ListMail), in the
                        format of --format; --table lists header fields as a table
  uidl                  the unique id of every message (GetUIDLList)
  header N              the decoded header fields of message N (RetrieveHeader)
  retrieve N            message N: with --dir, decomposed into a document file and
                        one file per part (RetrieveMessage); without, its raw text
                        on standard output (RetrieveAsText)
  info N                the content types and names of message N's attachments
                        (GetAttachmentInfo)
  save N NAME           decodes the attachment NAME of message N into --dir
                        (SaveAttachment)
  delete N              deletes message N (with --partial, every fragment of it)

Server and session:
  --server HOST         POP3 server name or IPv4 address (RemoteHost)
  --port N              server port, 1-32767 (RemotePort; default 110)
  --user NAME           login name (UserID). The password is read from the
                        environment variable KORVEL_PASSWORD, or asked for on the
                        terminal; it is never taken from the command line
  --auth MECHANISM      apop (APOP when the server offers it, else USER/PASS; the
                        default), user (always USER/PASS), or AUTH with plain,
                        login, cram-md5, scram-sha-1, scram-sha-256, xoauth2,
                        oauthbearer or auto (the strongest the server offers)
                        (AuthType); plain, login and the token ones only under
                        --tls unless --clear-auth
  --token-command CMD   xoauth2, oauthbearer: the OAuth 2.0 access token is the
                        first line CMD writes (run by /bin/sh), unless the
                        environment variable KORVEL_TOKEN holds it; a token is
                        never taken from the command line (AccessToken)
  --clear-auth          let plain, login and tokens go over a connection without
                        TLS (AllowClearTextAuth)
  --timeout MS          send, receive and connect time-outs in milliseconds
                        (default 30000; 0 waits without limit)
  --trace FILE          append every line sent and received to FILE (the
                        password masked); --trace-time adds a time stamp
  --tls MODE            starttls (STLS after the greeting, required) or implicit
                        (TLS from the first byte, usually port 995) (Security)
  --cafile FILE         also trust the CA certificates in FILE (TlsCAFile)
  --insecure            do not verify the server's certificate (TlsNoVerify)

Listing and retrieval:
  --partial             treat the fragments of a split (message/partial) message
                        as one message: listed once, marked "P" when every
                        fragment is there and "p" while some are missing;
                        retrieved joined, deleted together (MessagePartial)
  --format FORMAT       the list item's format: %Field/width ... (ListMailFormat;
                        default "%Date/32 %From/30 %Subject/40"; the width
                        counts the blank after the field's colon)
  --no-numbering        leave the message number out of list items and uids
  --table               list: a table of header fields instead of items
  --field NAME          list --table: a column; repeatable (default Subject,
                        From, To, Date, Cc, Message-ID, Received)
  --dir DIR             retrieve/save: the folder the files are written to
                        (created when missing)
  --doc NAME            retrieve --dir: the document file's name (default
                        message.txt)
  --include-header      retrieve --dir: the document starts with the header
  --json                stat, list, uidl, info: one JSON document on standard
                        output. list gives {"count", "messages": [{"number",
                        "size", "subject", "from", "date", "flags", "mark",
                        "attachments"}]}, as imap list does (flags [] and
                        attachments null: POP3 knows neither without reading
                        every message; "info N" names the attachments)

Exit status: 0; 2 for a usage error; otherwise the library's status number
modulo 256 (POP3 statuses are 1101-1206: 1141 exits as 117). The full number
and its message are printed on standard error, in the language of the locale
(Japanese when LC_ALL, LC_MESSAGES or LANG begins with "ja", else English).

Example:
  KORVEL_PASSWORD=secret korvel pop3 list --server mail.example.jp --user taro \
      --format "%Subject/40 %From/30" --partial
)";

namespace {

// The width of a field counts the blank after its colon: 32 holds an RFC 5322
// date ("Sun, 03 Jan 2027 13:06:17 +0900") whole.
constexpr const char* kDefaultFormat = "%Date/32 %From/30 %Subject/40";
constexpr const char* kDefaultDocument = "message.txt";

OptionSpec Pop3Options() {
    OptionSpec spec{{"auth", "format", "field", "dir", "doc"},
                    {"partial", "no-numbering", "table", "include-header", "json"}};
    AddSessionOptions(spec);
    return spec;
}

/// One subcommand: how many words follow it, and what it does on a logged-in session.
struct Subcommand {
    size_t words;
    std::function<int16_t(Korvel::Pop3&, const Arguments&, const std::vector<std::string>&)> run;
};

/// The folder as the library wants it: DocOutFilePath is glued to each file name.
std::string FolderPrefix(const std::string& dir) {
    return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

void PrintList(const Korvel::OptionalList& items) {
    if (items) {
        for (const std::string& item : *items) {
            std::cout << item << "\n";
        }
    }
}

int16_t RunStat(Korvel::Pop3& pop3, const Arguments& options, const std::vector<std::string>&) {
    int16_t count = 0;
    int32_t size = 0;
    const int16_t status = pop3.Stat(count, size);
    if (status != 0) {
        return status;
    }
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.BeginObject().Key("messages").Number(count).Key("size").Number(size).EndObject();
        json.Finish();
    } else {
        std::cout << Counted(count, "message") << ", " << Counted(size, "byte") << "\n";
    }
    return 0;
}

/// A table cell without the blank that followed the field's colon.
std::optional<std::string> CellText(std::optional<std::string> cell) {
    if (cell && !cell->empty() && cell->front() == ' ') {
        cell->erase(0, 1);
    }
    return cell;
}

/// The table form of list: one row per message, one column per header field.
int16_t RunTable(Korvel::Pop3& pop3, const Arguments& options) {
    std::shared_ptr<Korvel::DataSet> set;
    const std::vector<std::string> fields = options.All("field");
    const int16_t status = fields.empty() ? pop3.ListMail(set) : pop3.ListMail(set, fields);
    if (status != 0 || !set || set->Tables().empty()) {
        return status;
    }
    const Korvel::DataTable& table = *set->Tables().front();
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.BeginArray();
        for (const Korvel::DataRow& row : table.Rows()) {
            json.BeginObject();
            for (const Korvel::DataColumn& column : table.Columns()) {
                json.Key(column.name).StringOrNull(CellText(row.Get(column.name)));
            }
            json.EndObject();
        }
        json.EndArray();
        json.Finish();
        return 0;
    }
    for (const Korvel::DataRow& row : table.Rows()) {
        for (const Korvel::DataColumn& column : table.Columns()) {
            std::cout << column.name << ": " << CellText(row.Get(column.name)).value_or("") << "\n";
        }
        std::cout << "\n";
    }
    return 0;
}

/// The sizes of the LIST lines ("number size"), by message number.
std::map<int64_t, int64_t> SizesOf(const Korvel::OptionalList& lines) {
    std::map<int64_t, int64_t> sizes;
    for (const std::string& line : lines.value_or(std::vector<std::string>{})) {
        const size_t blank = line.find(' ');
        const auto number = Number(line.substr(0, blank));
        const auto size =
            blank == std::string::npos ? std::nullopt : Number(line.substr(blank + 1));
        if (number && size) {
            sizes[*number] = *size;
        }
    }
    return sizes;
}

/// The message of one item built with FieldsFormat: "n ", the MIME mark (two
/// bytes), in partial mode the partial mark (one byte), then the fields.
ListedMessage ListedItem(const std::string& item, bool partial) {
    ListedMessage message;
    const size_t blank = item.find(' ');
    message.number = Number(item.substr(0, blank)).value_or(0);
    size_t fields = blank == std::string::npos ? item.size() : blank + 1 + 2;
    if (partial && fields < item.size()) {
        const char mark = item[fields];
        message.mark = mark == 'P' || mark == 'p' ? std::string(1, mark) : "";
        ++fields;
    }
    const auto [subject, from, date] =
        FieldsOf(std::string_view(item).substr(std::min(fields, item.size())));
    message.subject = subject;
    message.from = from;
    message.date = date;
    return message;
}

/// list --json: every message with its size, fields and partial mark. Its
/// attachments stay unknown (null): naming them would mean reading every message
/// whole (RETR), which servers such as Dovecot count as reading it.
int16_t ListAsJson(Korvel::Pop3& pop3, const Arguments& options) {
    int16_t count = 0;
    Korvel::OptionalList lines;
    int16_t status = pop3.ListMessageID(count, lines);
    if (status != 0) {
        return status;
    }
    const std::map<int64_t, int64_t> sizes = SizesOf(lines);
    pop3.SetNumbering(true);
    pop3.SetMimeMark(true);
    pop3.SetListMailFormat(FieldsFormat(false));
    Korvel::OptionalList items;
    status = pop3.ListMail(count, items);
    if (status != 0) {
        return status;
    }
    std::vector<ListedMessage> messages;
    for (const std::string& item : items.value_or(std::vector<std::string>{})) {
        ListedMessage message = ListedItem(item, options.Has("partial"));
        if (const auto size = sizes.find(message.number); size != sizes.end()) {
            message.size = size->second;
        }
        messages.push_back(std::move(message));
    }
    WriteListing(std::cout, messages);
    return 0;
}

int16_t RunList(Korvel::Pop3& pop3, const Arguments& options, const std::vector<std::string>&) {
    if (options.Has("table")) {
        return RunTable(pop3, options);
    }
    if (options.Has("json")) {
        return ListAsJson(pop3, options);
    }
    pop3.SetListMailFormat(options.Last("format").value_or(kDefaultFormat));
    Korvel::OptionalList items;
    int16_t count = 0;
    const int16_t status = pop3.ListMail(count, items);
    if (status == 0) {
        PrintList(items);
    }
    return status;
}

int16_t RunUidl(Korvel::Pop3& pop3, const Arguments& options, const std::vector<std::string>&) {
    Korvel::OptionalList ids;
    int16_t count = 0;
    const int16_t status = pop3.GetUIDLList(count, ids);
    if (status != 0) {
        return status;
    }
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.BeginObject().Key("count").Number(count).Key("uids").Strings(ids).EndObject();
        json.Finish();
    } else {
        PrintList(ids);
    }
    return 0;
}

/// The message number of a subcommand's first word (checked before connecting).
int16_t MessageNumber(const std::vector<std::string>& words) {
    return static_cast<int16_t>(Number(words.at(0)).value_or(0));
}

int16_t RunHeader(Korvel::Pop3& pop3, const Arguments&, const std::vector<std::string>& words) {
    Korvel::OptionalList fields;
    const int16_t status = pop3.RetrieveHeader(MessageNumber(words), fields);
    if (status == 0) {
        PrintList(fields);
    }
    return status;
}

int16_t RunRetrieve(Korvel::Pop3& pop3, const Arguments& options,
                    const std::vector<std::string>& words) {
    const auto dir = options.Last("dir");
    if (!dir) {
        pop3.SetDocOutType(Korvel::tkDocOutProperty);
        const int16_t status = pop3.RetrieveAsText(MessageNumber(words));
        if (status == 0) {
            std::cout << pop3.DocOutput();
        }
        return status;
    }
    pop3.SetDocOutType(Korvel::tkDocOutFileName);
    pop3.SetDocOutFilePath(FolderPrefix(*dir));
    // The document file is a path of its own; the parts go into the folder.
    const std::string document =
        FolderPrefix(*dir) + options.Last("doc").value_or(kDefaultDocument);
    pop3.SetDocOutFileName(document);
    pop3.SetIncludeHeader(options.Has("include-header"));
    bool mime = false;
    int16_t parts = 0;
    Korvel::OptionalList headers;
    Korvel::OptionalList files;
    const int16_t status = pop3.RetrieveMessage(MessageNumber(words), mime, parts, headers, files);
    if (status == 0 || status == 1156) {
        std::cout << document << "\n";
        if (files) {
            for (const std::string& file : *files) {
                std::cout << FolderPrefix(*dir) << file << "\n";
            }
        }
    }
    return status;
}

int16_t RunInfo(Korvel::Pop3& pop3, const Arguments& options,
                const std::vector<std::string>& words) {
    int16_t count = 0;
    Korvel::OptionalList types;
    Korvel::OptionalList names;
    const int16_t status = pop3.GetAttachmentInfo(MessageNumber(words), count, types, names);
    if (status != 0) {
        return status;
    }
    const size_t listed = types && names ? std::min(types->size(), names->size()) : 0;
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.BeginArray();
        for (size_t i = 0; i < listed; ++i) {
            json.BeginObject().Key("content_type").String((*types)[i]);
            json.Key("name").String((*names)[i]).EndObject();
        }
        json.EndArray();
        json.Finish();
    } else {
        for (size_t i = 0; i < listed; ++i) {
            std::cout << (*types)[i] << "\t" << (*names)[i] << "\n";
        }
    }
    return 0;
}

int16_t RunSave(Korvel::Pop3& pop3, const Arguments& options,
                const std::vector<std::string>& words) {
    pop3.SetDocOutFilePath(FolderPrefix(options.Last("dir").value_or("")));
    const int16_t status = pop3.SaveAttachment(MessageNumber(words), words.at(1));
    if (status == 0) {
        std::cout << pop3.SavedFilePath() << "\n";  // the name reduced as the library wrote it
    }
    return status;
}

int16_t RunDelete(Korvel::Pop3& pop3, const Arguments&, const std::vector<std::string>& words) {
    return pop3.Delete(MessageNumber(words));
}

const std::map<std::string, Subcommand>& Subcommands() {
    static const std::map<std::string, Subcommand> table{
        {"stat", {0, RunStat}},     {"list", {0, RunList}},         {"uidl", {0, RunUidl}},
        {"header", {1, RunHeader}}, {"retrieve", {1, RunRetrieve}}, {"info", {1, RunInfo}},
        {"save", {2, RunSave}},     {"delete", {1, RunDelete}},
    };
    return table;
}

/// Subcommands that read one message by number; in partial mode they need the
/// mail list that a partial-aware listing builds first.
bool NeedsMailList(const std::string& name) {
    return name == "retrieve" || name == "delete" || name == "header" || name == "info" ||
           name == "save";
}

Problem ConfigurePop3(Korvel::Pop3& pop3, const Arguments& options) {
    if (Problem problem = ConfigureSession(pop3, options)) {
        return problem;
    }
    if (Problem problem = ConfigureTls(pop3, options)) {
        return problem;
    }
    if (const auto auth = options.Last("auth")) {
        const auto type =
            Choice<Korvel::PopAuthTypeValues>(auth, {{"apop", Korvel::tkAuthApop},
                                                     {"user", Korvel::tkAuthPlain},
                                                     {"plain", Korvel::tkAuthSaslPlain},
                                                     {"login", Korvel::tkAuthSaslLogin},
                                                     {"cram-md5", Korvel::tkAuthCramMd5},
                                                     {"scram-sha-1", Korvel::tkAuthScramSha1},
                                                     {"scram-sha-256", Korvel::tkAuthScramSha256},
                                                     {"xoauth2", Korvel::tkAuthXOAuth2},
                                                     {"oauthbearer", Korvel::tkAuthOAuthBearer},
                                                     {kAutoAuth, Korvel::tkAuthAuto}});
        if (!type) {
            return "--auth takes apop, user, plain, login, cram-md5, scram-sha-1, scram-sha-256, "
                   "xoauth2, oauthbearer or auto";
        }
        pop3.SetAuthType(*type);
    }
    pop3.SetMessagePartial(options.Has("partial") ? Korvel::tkMsgPartial : Korvel::tkMsgSingle);
    pop3.SetNumbering(!options.Has("no-numbering"));
    return std::nullopt;
}

int Usage(const std::string& problem) {
    return KorvelTool::Usage("pop3", problem);
}

}  // namespace

int RunPop3(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "help")) {
        std::cout << kPop3Help;
        return 0;
    }
    if (args.empty() || Subcommands().count(args[0]) == 0) {
        return Usage(args.empty() ? "give a subcommand" : "unknown subcommand \"" + args[0] + "\"");
    }
    const std::string& name = args[0];
    const Subcommand& command = Subcommands().at(name);
    std::vector<std::string> words;
    const std::vector<std::string> rest =
        TakeWords({args.begin() + 1, args.end()}, command.words, words);
    Arguments options;
    std::string problem;
    if (!options.Parse(rest, Pop3Options(), problem)) {
        return Usage(problem);
    }
    if (options.Has("help")) {
        std::cout << kPop3Help;
        return 0;
    }
    if (words.size() != command.words) {
        return Usage(name + (command.words == 2 ? " needs N and NAME" : " needs a message number"));
    }
    if (command.words > 0) {
        const auto number = Number(words[0]);
        if (!number || *number < 1 || *number > 32767) {
            return Usage("the message number is a number from 1 to 32767");
        }
    }
    if (!options.Last("server") || !options.Last("user")) {
        return Usage("--server and --user are required");
    }
    if (const auto dir = options.Last("dir"); dir && (name == "retrieve" || name == "save")) {
        if (const Problem problem = MakeFolder(*dir)) {
            std::cerr << "korvel pop3: " << *problem << "\n";
            return 1;
        }
    }

    Korvel::Pop3 pop3;
    MessageCapture messages;
    if (const Problem given = ConfigurePop3(pop3, options)) {
        return Usage(*given);
    }
    ProgressLine progress;
    ShowProgressOf(pop3, progress);

    int16_t status = pop3.Connect();
    if (status == 0) {
        status = pop3.Authenticate();
    }
    if (status == 0 && options.Has("partial") && NeedsMailList(name)) {
        int16_t count = 0;
        Korvel::OptionalList lines;
        status = pop3.ListMessageID(count, lines);
    }
    if (status == 0) {
        status = command.run(pop3, options, words);
    }
    progress.Finish();
    const std::string message = messages.Take();
    // QUIT's own reply would take the place of the refusal's.
    const Korvel::ServerReply reply = pop3.LastReply();
    const SocketFailure socket = SocketFailureOf(pop3);
    if (pop3.IsConnected()) {
        pop3.Quit();
    }
    return status == 0 ? 0 : ExitFor(status, message, socket, reply);
}

}  // namespace KorvelTool
