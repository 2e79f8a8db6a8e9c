// "korvel imap": connects and logs in with the Imap4 component, runs one
// subcommand on the server's mailboxes or on the messages of one mailbox, and logs
// out. Texts are UTF-8 in and out (mailbox names, search words, listings);
// --json prints the listings as one JSON document.
#include "ImapCommand.h"

#include <korvel/Imap4.h>
#include <korvel/Mail.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Arguments.h"
#include "Common.h"
#include "Json.h"
#include "Listing.h"
#include "Progress.h"
#include "Terminal.h"

namespace KorvelTool {

const char* const kImapHelp =
    R"help(Usage: korvel imap SUBCOMMAND [WORDS] --server HOST --user NAME [options]

Manages mailboxes and messages on an IMAP server. Texts are UTF-8: Japanese
mailbox names, search words and headers work as they are.

Mailboxes:
  mailboxes             the mailbox names, each special-use one followed by a tab
                        and its use (\Sent, \Trash, \Drafts, \Junk, \Archive,
                        \All, \Flagged) (ListMailBoxAttributes); --attributes
                        gives every name's attributes (with --json: objects of
                        name, attributes and special_use); --subscribed lists
                        the subscribed ones (ListSubscribed); --pattern P
                        (default *)
  create NAME           creates mailbox NAME (CreateMailBox)
  rename FROM TO        renames a mailbox (RenameMailBox)
  delete NAME           deletes mailbox NAME (DeleteMailBox)
  subscribe NAME        subscribes to mailbox NAME; --remove unsubscribes
  select                the counts of --mailbox: messages, recent, unseen, and the
                        number of the first unseen message, with UIDVALIDITY,
                        UIDNEXT and (when offered) HIGHESTMODSEQ
  status NAME           the counts of mailbox NAME without selecting it:
                        messages, recent, unseen, UIDNEXT, UIDVALIDITY (Status)

Messages of --mailbox (selected first; default INBOX), by sequence number, or by
UID with --uid (UseUid):
  list                  one item per message in the format of --format, with its
                        flags (ListMail); --last N lists the newest N messages
                        only (ListNewestMails), --set SET those of SET
  fetch N               message N: its decoded header and readable body, and its
                        attachments (FetchMail); --header or --body for one of them
  search CRITERIA       the numbers of the matching messages, for example
                        "SUBJECT 会議" or "UNSEEN" (Search)
  flag SET FLAGS        adds FLAGS (for example "\Seen \Flagged") to the messages
                        of SET ("1", "2:4"); --remove takes them away (Store)
  copy SET MAILBOX      copies the messages of SET to MAILBOX (Copy); the UIDs
                        they got there are printed when the server tells them
  move SET MAILBOX      moves the messages of SET to MAILBOX (Move: MOVE, or
                        with UIDPLUS a copy and UID EXPUNGE of exactly those)
  changed MODSEQ        the messages whose flags changed since MODSEQ, with
                        their flags (FetchChangedSince; the server must offer
                        CONDSTORE)
  idle                  waits for changes to --mailbox and prints each as it
                        comes ("12 EXISTS", "3 EXPUNGE", "5 FETCH (FLAGS
                        (\Seen))"; with --json one JSON object a line) until
                        --wait MS passes (default: without end) or --changes N
                        changes came (Idle; NOOP polling where IDLE is not
                        offered)
  append FILE           appends the message in FILE (a UTF-8 or Shift-JIS text
                        file, "-" for standard input) to --mailbox; --flags F
                        gives its flags, for example "(\Seen)" (AppendToMailBox)
  structure N           the parts of message N: type, name, encoding, size
                        (FetchMailStructure)
  save N PART           decodes part PART (1 is the first) of message N into
                        --dir, under the part's own name (FetchMailAttachment)
  merge N               joins the message/partial fragments that start at message
                        N into one message in --mailbox and removes the fragments
                        (MergePartialMails)

Server and session:
  --server HOST         IMAP server name or IPv4 address (RemoteHost)
  --port N              server port, 1-32767 (RemotePort; default 143)
  --user NAME           login name (UserID). The password is read from the
                        environment variable KORVEL_PASSWORD, or asked for on the
                        terminal; it is never taken from the command line
  --auth MECHANISM      login (the LOGIN command; the default), or AUTHENTICATE
                        with plain, cram-md5, scram-sha-1, scram-sha-256,
                        xoauth2, oauthbearer or auto (the strongest the server
                        offers); plain and the token ones only under --tls
                        unless --clear-auth
  --token-command CMD   xoauth2, oauthbearer: the OAuth 2.0 access token is the
                        first line CMD writes (run by /bin/sh), unless the
                        environment variable KORVEL_TOKEN holds it; a token is
                        never taken from the command line (AccessToken)
  --clear-auth          let plain and tokens go over a connection without TLS
                        (AllowClearTextAuth)
  --timeout MS          send, receive and connect time-outs in milliseconds
                        (default 30000; 0 waits without limit)
  --trace FILE          append every line sent and received to FILE (the
                        password masked); --trace-time adds a time stamp
  --tls MODE            starttls (STARTTLS after the greeting, required) or
                        implicit (TLS from the first byte, usually port 993)
                        (Security)
  --cafile FILE         also trust the CA certificates in FILE (TlsCAFile)
  --insecure            do not verify the server's certificate (TlsNoVerify)

Options of the subcommands:
  --mailbox NAME        the mailbox the message subcommands work in (MailBoxName;
                        default INBOX)
  --format FORMAT       list: the item's format, %Field:/width ... (ListMailFormat;
                        default "%Date:/32 %From:/30 %Subject:/40")
  --no-numbering        list: leave the message number out of the items
  --dir DIR             save: the folder the file is written to (created when
                        missing); the file's path is printed
  --uid                 message numbers and sets are UIDs, and so are the
                        numbers printed (UseUid)
  --json                mailboxes, select, status, list, search, structure,
                        changed: one JSON document on standard output; idle:
                        one JSON object a line. list gives {"count",
                        "messages": [{"number", "size", "subject", "from", "date",
                        "flags", "mark", "attachments"}]}, as pop3 list does

Exit status: 0; 2 for a usage error; otherwise the library's status number
modulo 256 (IMAP statuses are 2001-2106: 2013, a NO answer, exits as 221). The
full number and its message are printed on standard error, in the language of
the locale (Japanese when LC_ALL, LC_MESSAGES or LANG begins with "ja", else
English).

Example:
  KORVEL_PASSWORD=secret korvel imap search "SUBJECT 会議" --server mail.example.jp \
      --user taro --json
)help";

namespace {
// 32 bytes hold an RFC 5322 date ("Sun, 03 Jan 2027 13:06:17 +0900") whole.
constexpr const char* kDefaultFormat = "%Date:/32 %From:/30 %Subject:/40";

OptionSpec ImapOptions() {
    OptionSpec spec{
        {"auth", "mailbox", "format", "pattern", "dir", "flags", "last", "set", "wait", "changes"},
        {"subscribed", "remove", "header", "body", "no-numbering", "json", "uid", "attributes"}};
    AddSessionOptions(spec);
    return spec;
}

using Words = std::vector<std::string>;
using Runner = std::function<int16_t(Korvel::Imap4&, const Arguments&, const Words&)>;

/// One subcommand: its words after the name, whether it works on the messages of a
/// selected mailbox, and what it does on a logged-in session.
struct Subcommand {
    size_t words;
    bool selects;
    Runner run;
};

/// The flag bits ListMail reports, with the flags' names.
constexpr std::array<std::pair<int32_t, const char*>, 6> kFlagNames{{{1, "\\Deleted"},
                                                                     {2, "\\Seen"},
                                                                     {4, "\\Recent"},
                                                                     {8, "\\Answered"},
                                                                     {16, "\\Flagged"},
                                                                     {32, "\\Draft"}}};

std::vector<std::string> FlagNames(int32_t bits) {
    std::vector<std::string> names;
    for (const auto& [bit, name] : kFlagNames) {
        if ((bits & bit) != 0) {
            names.emplace_back(name);
        }
    }
    return names;
}

int32_t Number32(const std::string& text) {
    return static_cast<int32_t>(Number(text).value_or(0));
}

void PrintLines(const Korvel::Imap4::OptionalList& lines) {
    if (lines) {
        for (const std::string& line : *lines) {
            std::cout << line << "\n";
        }
    }
}

/// The special-use attribute (RFC 6154) among a mailbox's attributes, or "".
std::string SpecialUseOf(const std::string& attributes) {
    for (const char* use :
         {"\\All", "\\Archive", "\\Drafts", "\\Flagged", "\\Junk", "\\Sent", "\\Trash"}) {
        std::string lower = attributes;
        std::string wanted = use;
        for (std::string* text : {&lower, &wanted}) {
            for (char& c : *text) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        for (std::size_t at = lower.find(wanted); at != std::string::npos;
             at = lower.find(wanted, at + 1)) {
            const std::size_t end = at + wanted.size();
            if (end == lower.size() || lower[end] == ' ') {
                return use;
            }
        }
    }
    return {};
}

/// The mailboxes with their attributes: a special-use name gets a tab and its
/// use; --attributes shows every name's attributes.
int16_t PrintMailboxAttributes(Korvel::Imap4& imap, const Arguments& options,
                               const std::optional<std::string>& pattern) {
    Korvel::Imap4::OptionalList names;
    Korvel::Imap4::OptionalList attributes;
    int32_t count = 0;
    const int16_t status =
        imap.ListMailBoxAttributes(std::string(), pattern, names, attributes, count);
    if (status != 0) {
        return status;
    }
    const std::vector<std::string> none;
    const std::vector<std::string>& listed = names ? *names : none;
    const auto attributesOf = [&attributes](std::size_t i) {
        return attributes && i < attributes->size() ? (*attributes)[i] : std::string();
    };
    const bool all = options.Has("attributes");
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        if (!all) {
            json.Strings(listed);
            json.Finish();
            return 0;
        }
        json.BeginArray();
        for (std::size_t i = 0; i < listed.size(); ++i) {
            json.BeginObject().Key("name").String(listed[i]);
            json.Key("attributes").String(attributesOf(i));
            const std::string use = SpecialUseOf(attributesOf(i));
            json.Key("special_use")
                .StringOrNull(use.empty() ? std::nullopt : std::optional<std::string>(use));
            json.EndObject();
        }
        json.EndArray();
        json.Finish();
        return 0;
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string shown = all ? attributesOf(i) : SpecialUseOf(attributesOf(i));
        std::cout << listed[i] << (shown.empty() ? "" : "\t" + shown) << "\n";
    }
    return 0;
}

int16_t RunMailboxes(Korvel::Imap4& imap, const Arguments& options, const Words&) {
    const std::optional<std::string> pattern = options.Last("pattern").value_or("*");
    if (!options.Has("subscribed")) {
        return PrintMailboxAttributes(imap, options, pattern);
    }
    Korvel::Imap4::OptionalList names;
    const int16_t status = imap.ListSubscribed(std::string(), pattern, names);
    if (status != 0) {
        return status;
    }
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.Strings(names.value_or(std::vector<std::string>{}));
        json.Finish();
    } else {
        PrintLines(names);
    }
    return 0;
}

int16_t RunCreate(Korvel::Imap4& imap, const Arguments&, const Words& words) {
    return imap.CreateMailBox(words.at(0));
}

int16_t RunRename(Korvel::Imap4& imap, const Arguments&, const Words& words) {
    return imap.RenameMailBox(words.at(0), words.at(1));
}

int16_t RunDeleteMailbox(Korvel::Imap4& imap, const Arguments&, const Words& words) {
    return imap.DeleteMailBox(words.at(0));
}

int16_t RunSubscribe(Korvel::Imap4& imap, const Arguments& options, const Words& words) {
    return options.Has("remove") ? imap.UnsubscribeMailBox(words.at(0))
                                 : imap.SubscribeMailBox(words.at(0));
}

/// The counts of the selected mailbox (the subcommand's mailbox is selected
/// already): messages and recent as SELECT gave them, the unseen count from
/// "SEARCH UNSEEN" (SELECT tells only the first unseen message's number, which
/// NumOfUnseen holds), and that first unseen number (0 when none is unseen).
int16_t RunSelect(Korvel::Imap4& imap, const Arguments& options, const Words&) {
    Korvel::Imap4::OptionalNumbers unseen;
    int32_t unseenCount = 0;
    if (const int16_t status = imap.Search("UNSEEN", unseen, unseenCount); status != 0) {
        return status;
    }
    const int32_t firstUnseen = imap.NumOfUnseen() > 0
                                    ? imap.NumOfUnseen()
                                    : (unseen && !unseen->empty() ? unseen->front() : 0);
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.BeginObject().Key("mailbox").String(imap.MailBoxName().value_or(""));
        json.Key("messages").Number(imap.NumOfMails()).Key("recent").Number(imap.NumOfRecents());
        json.Key("unseen").Number(unseenCount).Key("first_unseen").Number(firstUnseen);
        json.Key("uidvalidity").Number(imap.UidValidity()).Key("uidnext").Number(imap.UidNext());
        json.Key("highestmodseq").Number(imap.HighestModSeq());
        json.EndObject();
        json.Finish();
    } else {
        std::cout << Counted(imap.NumOfMails(), "message") << ", " << imap.NumOfRecents()
                  << " recent, " << unseenCount << " unseen";
        if (firstUnseen > 0) {
            std::cout << " (first unseen: " << firstUnseen << ")";
        }
        std::cout << "\nUIDVALIDITY " << imap.UidValidity() << ", UIDNEXT " << imap.UidNext();
        if (imap.HighestModSeq() > 0) {
            std::cout << ", HIGHESTMODSEQ " << imap.HighestModSeq();
        }
        std::cout << "\n";
    }
    return 0;
}

/// The RFC822.SIZE of every message of a FETCH result ("* 2 FETCH (RFC822.SIZE
/// 1234)" per message), by sequence number, or by UID ("UID 17" in the same
/// response) with `byUid`.
std::map<int64_t, int64_t> SizesOf(const std::string& result, bool byUid) {
    std::map<int64_t, int64_t> sizes;
    const std::string key = "RFC822.SIZE ";
    for (size_t at = result.find("* "); at != std::string::npos; at = result.find("\n* ", at)) {
        at = result.find_first_not_of("\n* ", at);
        const size_t blank = result.find(' ', at);
        const size_t sizeAt = result.find(key, at);
        const size_t lineEnd = result.find('\n', at);
        if (blank == std::string::npos || sizeAt == std::string::npos || sizeAt > lineEnd) {
            continue;
        }
        const size_t digits = sizeAt + key.size();
        // the message's number, or its UID item's digits with byUid
        size_t numberAt = at;
        size_t numberEnd = blank;
        if (byUid) {
            const size_t uidAt = result.find("UID ", at);
            if (uidAt == std::string::npos || uidAt > lineEnd) {
                continue;
            }
            numberAt = uidAt + 4;
            numberEnd = result.find_first_not_of("0123456789", numberAt);
        }
        const auto number = Number(result.substr(numberAt, numberEnd - numberAt));
        const auto size =
            Number(result.substr(digits, result.find_first_not_of("0123456789", digits) - digits));
        if (number && size) {
            sizes[*number] = *size;
        }
    }
    return sizes;
}

/// The names of message `number`'s named parts, from its body structure; null
/// when the structure cannot be read.
std::optional<std::vector<std::string>> AttachmentNames(Korvel::Imap4& imap, int32_t number) {
    Korvel::Imap4::OptionalList types;
    Korvel::Imap4::OptionalList names;
    Korvel::Imap4::OptionalList encodings;
    Korvel::Imap4::OptionalList sizes;
    if (imap.FetchMailStructure(number, types, names, encodings, sizes) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> named;
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        if (!name.empty()) {
            named.push_back(name);
        }
    }
    return named;
}

/// The messages list names: the newest --last N, those of --set, or all.
int16_t ListChosen(Korvel::Imap4& imap, const Arguments& options,
                   Korvel::Imap4::OptionalList& items, Korvel::Imap4::OptionalNumbers& flags) {
    int32_t count = 0;
    const std::optional<std::string> last = options.Last("last");
    const std::optional<std::string> set = options.Last("set");
    return last  ? imap.ListNewestMails(Number32(*last), count, items, flags)
           : set ? imap.ListMail(*set, count, items, flags)
                 : imap.ListMail(items, flags);
}

/// The numbers (ascending) as a set of runs, "1:5,9".
std::string SetOf(const std::vector<int64_t>& numbers) {
    std::string set;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) {
            ++j;
        }
        set += (set.empty() ? "" : ",") + std::to_string(numbers[i]);
        if (j > i) {
            set += ":" + std::to_string(numbers[j]);
        }
        i = j + 1;
    }
    return set;
}

/// list --json: every message listed with its size, fields, flags and the names
/// of its attachments.
int16_t ListAsJson(Korvel::Imap4& imap, const Arguments& options) {
    imap.SetListMailFormat(FieldsFormat(true));
    imap.SetNumbering(true);
    Korvel::Imap4::OptionalList items;
    Korvel::Imap4::OptionalNumbers flags;
    int16_t status = ListChosen(imap, options, items, flags);
    if (status != 0) {
        return status;
    }
    const std::vector<std::string> listed = items.value_or(std::vector<std::string>{});
    std::vector<int64_t> numbers;
    numbers.reserve(listed.size());
    for (const std::string& item : listed) {
        numbers.push_back(Number(item.substr(0, item.find(' '))).value_or(0));
    }
    std::map<int64_t, int64_t> sizes;
    if (!listed.empty()) {
        // the sizes of the listed messages only (their UIDs with --uid)
        status = imap.FetchMail(SetOf(numbers), "(RFC822.SIZE)");
        if (status != 0) {
            return status;
        }
        sizes = SizesOf(imap.Result().value_or(""), imap.UseUid());
    }
    std::vector<ListedMessage> messages;
    for (size_t i = 0; i < listed.size(); ++i) {
        ListedMessage message;
        const size_t blank = listed[i].find(' ');
        message.number = numbers[i];
        const auto [subject, from, date] =
            FieldsOf(blank == std::string::npos ? std::string() : listed[i].substr(blank + 1));
        message.subject = subject;
        message.from = from;
        message.date = date;
        message.size = sizes.count(message.number) != 0 ? sizes.at(message.number) : 0;
        message.flags = FlagNames(flags && i < flags->size() ? (*flags)[i] : 0);
        message.attachments = AttachmentNames(imap, static_cast<int32_t>(message.number));
        messages.push_back(std::move(message));
    }
    WriteListing(std::cout, messages);
    return 0;
}

int16_t RunList(Korvel::Imap4& imap, const Arguments& options, const Words&) {
    if (options.Has("json")) {
        return ListAsJson(imap, options);
    }
    imap.SetListMailFormat(options.Last("format").value_or(kDefaultFormat));
    imap.SetNumbering(!options.Has("no-numbering"));
    Korvel::Imap4::OptionalList items;
    Korvel::Imap4::OptionalNumbers flags;
    const int16_t status = ListChosen(imap, options, items, flags);
    if (status != 0) {
        return status;
    }
    const std::vector<std::string> none;
    const std::vector<std::string>& listed = items ? *items : none;
    const auto flagsOf = [&flags](size_t i) {
        return flags && i < flags->size() ? (*flags)[i] : 0;
    };
    for (size_t i = 0; i < listed.size(); ++i) {
        std::cout << listed[i];
        for (const std::string& name : FlagNames(flagsOf(i))) {
            std::cout << " " << name;
        }
        std::cout << "\n";
    }
    return 0;
}

int16_t RunFetch(Korvel::Imap4& imap, const Arguments& options, const Words& words) {
    const int32_t number = Number32(words.at(0));
    if (options.Has("header") || options.Has("body")) {
        std::optional<std::string> text;
        const int16_t status = options.Has("header") ? imap.FetchMailHeader(number, text)
                                                     : imap.FetchMailBody(number, text);
        if (status == 0) {
            std::cout << text.value_or("");
        }
        return status;
    }
    std::shared_ptr<Korvel::Mail> mail;
    const int16_t status = imap.FetchMail(number, mail);
    if (status != 0 || !mail) {
        return status;
    }
    std::cout << mail->Header().value_or("") << "\n" << mail->Body().value_or("");
    if (const auto& attachments = mail->Attachments()) {
        for (const auto& attachment : *attachments) {
            if (attachment) {
                std::cout << "\nattachment: " << attachment->FileName().value_or("") << " ("
                          << attachment->ContentType().value_or("") << ")";
            }
        }
        std::cout << "\n";
    }
    return 0;
}

int16_t RunSearch(Korvel::Imap4& imap, const Arguments& options, const Words& words) {
    Korvel::Imap4::OptionalNumbers results;
    const int16_t status = imap.Search(words.at(0), results);
    if (status != 0) {
        return status;
    }
    const std::vector<int32_t> numbers = results.value_or(std::vector<int32_t>{});
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.BeginArray();
        for (const int32_t number : numbers) {
            json.Number(number);
        }
        json.EndArray();
        json.Finish();
    } else {
        for (const int32_t number : numbers) {
            std::cout << number << "\n";
        }
    }
    return 0;
}

int16_t RunFlag(Korvel::Imap4& imap, const Arguments& options, const Words& words) {
    const std::string command =
        std::string(options.Has("remove") ? "-FLAGS (" : "+FLAGS (") + words.at(1) + ")";
    return imap.Store(words.at(0), command);
}

/// The UIDs the messages got in the target, when the server told them (COPYUID).
void PrintTargetUids(const Korvel::Imap4& imap) {
    if (const std::optional<std::string> uids = imap.CopyTargetUids()) {
        std::cout << "UIDs " << imap.CopySourceUids().value_or("") << " are now " << *uids
                  << " (UIDVALIDITY " << imap.CopyUidValidity() << ")\n";
    }
}

int16_t RunCopy(Korvel::Imap4& imap, const Arguments&, const Words& words) {
    const int16_t status = imap.Copy(words.at(0), words.at(1));
    if (status == 0) {
        PrintTargetUids(imap);
    }
    return status;
}

int16_t RunMove(Korvel::Imap4& imap, const Arguments&, const Words& words) {
    const int16_t status = imap.Move(words.at(0), words.at(1));
    if (status == 0) {
        PrintTargetUids(imap);
    }
    return status;
}

int16_t RunStatus(Korvel::Imap4& imap, const Arguments& options, const Words& words) {
    int32_t messages = 0;
    int32_t recent = 0;
    int32_t unseen = 0;
    int64_t uidNext = 0;
    int64_t uidValidity = 0;
    const int16_t status = imap.Status(words.at(0), messages, recent, unseen, uidNext, uidValidity);
    if (status != 0) {
        return status;
    }
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.BeginObject().Key("mailbox").String(words.at(0)).Key("messages").Number(messages);
        json.Key("recent").Number(recent).Key("unseen").Number(unseen);
        json.Key("uidnext").Number(uidNext).Key("uidvalidity").Number(uidValidity).EndObject();
        json.Finish();
    } else {
        std::cout << messages << " messages, " << recent << " recent, " << unseen
                  << " unseen\nUIDVALIDITY " << uidValidity << ", UIDNEXT " << uidNext << "\n";
    }
    return 0;
}

int16_t RunChanged(Korvel::Imap4& imap, const Arguments& options, const Words& words) {
    Korvel::Imap4::OptionalNumbers numbers;
    Korvel::Imap4::OptionalNumbers flags;
    int32_t count = 0;
    const int16_t status =
        imap.FetchChangedSince(Number(words.at(0)).value_or(0), numbers, flags, count);
    if (status != 0) {
        return status;
    }
    const std::vector<int32_t> changed = numbers.value_or(std::vector<int32_t>{});
    const auto flagsOf = [&flags](size_t i) {
        return flags && i < flags->size() ? (*flags)[i] : 0;
    };
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.BeginArray();
        for (size_t i = 0; i < changed.size(); ++i) {
            json.BeginObject().Key("number").Number(changed[i]).Key("flags").Number(flagsOf(i));
            json.Key("flag_names").Strings(FlagNames(flagsOf(i))).EndObject();
        }
        json.EndArray();
        json.Finish();
        return 0;
    }
    for (size_t i = 0; i < changed.size(); ++i) {
        std::cout << changed[i];
        for (const std::string& name : FlagNames(flagsOf(i))) {
            std::cout << " " << name;
        }
        std::cout << "\n";
    }
    return 0;
}

/// One change as idle prints it: the text, or with --json a JSON line of its
/// number, kind ("EXISTS", "EXPUNGE", "FETCH", ...) and text.
void PrintChange(const std::string& change, bool asJson) {
    if (!asJson) {
        std::cout << change << std::endl;
        return;
    }
    const std::size_t blank = change.find(' ');
    const std::optional<int64_t> number = Number(change.substr(0, blank));
    std::string kind = number ? change.substr(blank + 1) : change.substr(0, blank);
    kind = kind.substr(0, kind.find(' '));
    JsonWriter json(std::cout);
    json.BeginObject().Key("kind").String(kind).Key("number");
    if (number) {
        json.Number(*number);
    } else {
        json.Null();
    }
    json.Key("text").String(change).EndObject();
    json.Finish();
    std::cout.flush();
}

int16_t RunIdle(Korvel::Imap4& imap, const Arguments& options, const Words&) {
    using Clock = std::chrono::steady_clock;
    const int64_t wait = Number(options.Last("wait").value_or("0")).value_or(0);
    const int64_t wanted = Number(options.Last("changes").value_or("0")).value_or(0);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(wait);
    int64_t seen = 0;
    for (;;) {
        int32_t left = 0;
        if (wait > 0) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (remaining <= 0) {
                return 0;
            }
            left = static_cast<int32_t>(std::min<int64_t>(remaining, INT32_MAX));
        }
        Korvel::Imap4::OptionalList changes;
        if (const int16_t status = imap.Idle(left, changes); status != 0) {
            return status;
        }
        for (const std::string& change : changes.value_or(std::vector<std::string>{})) {
            PrintChange(change, options.Has("json"));
            if (wanted > 0 && ++seen >= wanted) {
                return 0;
            }
        }
    }
}

int16_t RunStructure(Korvel::Imap4& imap, const Arguments& options, const Words& words) {
    int32_t count = 0;
    Korvel::Imap4::OptionalList types;
    Korvel::Imap4::OptionalList names;
    Korvel::Imap4::OptionalList encodings;
    Korvel::Imap4::OptionalList sizes;
    const int16_t status =
        imap.FetchMailStructure(Number32(words.at(0)), count, types, names, encodings, sizes);
    if (status != 0) {
        return status;
    }
    const auto field = [](const Korvel::Imap4::OptionalList& list, size_t i) {
        return list && i < list->size() ? (*list)[i] : std::string();
    };
    const size_t parts = types ? types->size() : 0;
    if (options.Has("json")) {
        JsonWriter json(std::cout);
        json.BeginArray();
        for (size_t i = 0; i < parts; ++i) {
            json.BeginObject().Key("part").Number(static_cast<int64_t>(i + 1));
            json.Key("content_type").String(field(types, i)).Key("name").String(field(names, i));
            json.Key("encoding").String(field(encodings, i));
            json.Key("size").Number(Number(field(sizes, i)).value_or(0)).EndObject();
        }
        json.EndArray();
        json.Finish();
        return 0;
    }
    for (size_t i = 0; i < parts; ++i) {
        std::cout << i + 1 << "\t" << field(types, i) << "\t" << field(encodings, i) << "\t"
                  << field(sizes, i) << "\t" << field(names, i) << "\n";
    }
    return 0;
}

int16_t RunSave(Korvel::Imap4& imap, const Arguments& options, const Words& words) {
    std::string dir = options.Last("dir").value_or("");
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    imap.SetDocOutType(Korvel::tkDocOutFileName);
    imap.SetDocOutFilePath(dir);
    const int16_t status = imap.FetchMailAttachment(Number32(words.at(0)), Number32(words.at(1)));
    if (status == 0) {
        std::cout << imap.SavedFilePath() << "\n";
    }
    return status;
}

int16_t RunMerge(Korvel::Imap4& imap, const Arguments&, const Words& words) {
    return imap.MergePartialMails(Number32(words.at(0)));
}

const std::map<std::string, Subcommand>& Subcommands() {
    static const std::map<std::string, Subcommand> table{
        {"mailboxes", {0, false, RunMailboxes}},
        {"create", {1, false, RunCreate}},
        {"rename", {2, false, RunRename}},
        {"delete", {1, false, RunDeleteMailbox}},
        {"subscribe", {1, false, RunSubscribe}},
        {"select", {0, true, RunSelect}},
        {"list", {0, true, RunList}},
        {"fetch", {1, true, RunFetch}},
        {"search", {1, true, RunSearch}},
        {"flag", {2, true, RunFlag}},
        {"copy", {2, true, RunCopy}},
        {"move", {2, true, RunMove}},
        {"status", {1, false, RunStatus}},
        {"changed", {1, true, RunChanged}},
        {"idle", {0, true, RunIdle}},
        {"append", {1, false, nullptr}},
        {"structure", {1, true, RunStructure}},
        {"save", {2, true, RunSave}},
        {"merge", {1, true, RunMerge}},
    };
    return table;
}

/// Words that must be message or part numbers.
Problem CheckNumbers(const std::string& name, const Words& words) {
    const bool numbered = name == "fetch" || name == "structure" || name == "save" ||
                          name == "merge" || name == "changed";
    for (size_t i = 0; numbered && i < words.size(); ++i) {
        const auto number = Number(words[i]);
        if (!number || *number < 1 || *number > INT32_MAX) {
            return name + " takes numbers from 1 up";
        }
    }
    return std::nullopt;
}

Problem ConfigureImap(Korvel::Imap4& imap, const Arguments& options) {
    if (Problem problem = ConfigureSession(imap, options)) {
        return problem;
    }
    if (Problem problem = ConfigureTls(imap, options)) {
        return problem;
    }
    // The engine starts without a mailbox name although the property reads
    // "INBOX", so the name is always set.
    imap.SetMailBoxName(options.Last("mailbox").value_or("INBOX"));
    imap.SetUseUid(options.Has("uid"));
    // select and changed show HIGHESTMODSEQ where the server keeps one
    imap.SetCondStore(true);
    for (const char* count : {"last", "wait", "changes"}) {
        if (const auto given = options.Last(count);
            given && (!Number(*given) || *Number(*given) < 0)) {
            return std::string("--") + count + " takes a number";
        }
    }
    return std::nullopt;
}

/// The --auth values that run AUTHENTICATE, with the mechanism each names.
const std::map<std::string, std::string>& SaslMechanisms() {
    static const std::map<std::string, std::string> mechanisms{
        {"plain", "PLAIN"},
        {"cram-md5", "CRAM-MD5"},
        {"scram-sha-1", "SCRAM-SHA-1"},
        {"scram-sha-256", "SCRAM-SHA-256"},
        {"xoauth2", "XOAUTH2"},
        {"oauthbearer", "OAUTHBEARER"},
    };
    return mechanisms;
}

/// LOGIN, or AUTHENTICATE with the mechanism --auth names (auto: the strongest
/// the server offers).
int16_t LogIn(Korvel::Imap4& imap, const Arguments& options) {
    const auto auth = options.Last("auth");
    if (auth == kAutoAuth) {
        return imap.Authenticate();
    }
    if (auth && SaslMechanisms().count(*auth) != 0) {
        return imap.Authenticate(SaslMechanisms().at(*auth));
    }
    return imap.LogIn();
}

int Usage(const std::string& problem) {
    return KorvelTool::Usage("imap", problem);
}

}  // namespace

int RunImap(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "help")) {
        std::cout << kImapHelp;
        return 0;
    }
    if (args.empty() || Subcommands().count(args[0]) == 0) {
        return Usage(args.empty() ? "give a subcommand" : "unknown subcommand \"" + args[0] + "\"");
    }
    const std::string& name = args[0];
    const Subcommand& command = Subcommands().at(name);
    Words words;
    const Words rest = TakeWords({args.begin() + 1, args.end()}, command.words, words);
    Arguments options;
    std::string problem;
    if (!options.Parse(rest, ImapOptions(), problem)) {
        return Usage(problem);
    }
    if (options.Has("help")) {
        std::cout << kImapHelp;
        return 0;
    }
    if (words.size() != command.words) {
        return Usage(name + " needs " + std::to_string(command.words) + " word(s) after it");
    }
    if (Problem given = CheckNumbers(name, words)) {
        return Usage(*given);
    }
    if (const auto auth = options.Last("auth");
        auth && *auth != "login" && *auth != kAutoAuth && SaslMechanisms().count(*auth) == 0) {
        return Usage(
            "--auth takes login, plain, cram-md5, scram-sha-1, scram-sha-256, xoauth2, "
            "oauthbearer or auto");
    }
    if (!options.Last("server") || !options.Last("user")) {
        return Usage("--server and --user are required");
    }
    if (const auto dir = options.Last("dir"); dir && name == "save") {
        if (const Problem problem = MakeFolder(*dir)) {
            std::cerr << "korvel imap: " << *problem << "\n";
            return 1;
        }
    }
    Runner run = command.run;
    if (name == "append") {
        std::string error;
        const auto text = ReadWholeFile(words[0], error);
        if (!text) {
            return Usage("cannot read the message file: " + error);
        }
        run = [message = *text](Korvel::Imap4& imap, const Arguments& given, const Words&) {
            return imap.AppendToMailBox(imap.MailBoxName().value_or("INBOX"),
                                        given.Last("flags").value_or(""), "", message);
        };
    }

    Korvel::Imap4 imap;
    MessageCapture messages;
    if (const Problem given = ConfigureImap(imap, options)) {
        return Usage(*given);
    }
    ProgressLine progress;
    ShowProgressOf(imap, progress);

    int16_t status = imap.Connect();
    if (status == 0) {
        status = LogIn(imap, options);
    }
    if (status == 0 && command.selects) {
        status = imap.SelectMailBox();
    }
    if (status == 0) {
        status = run(imap, options, words);
    }
    progress.Finish();
    const std::string message = messages.Take();
    // LOGOUT's own reply would take the place of the refusal's.
    const Korvel::ServerReply reply = imap.LastReply();
    const SocketFailure socket = SocketFailureOf(imap);
    if (imap.IsConnected()) {
        imap.LogOut();
    }
    return status == 0 ? 0 : ExitFor(status, message, socket, reply);
}

}  // namespace KorvelTool
