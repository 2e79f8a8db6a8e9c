#!/usr/bin/env python3
"""Writes the data of the charset tables (tests/integration/charsets):

    sent.tsv        the texts sent through Postfix: row, wire charset, text, and the
                    text a reader gives back where it differs (half-width katakana go
                    out widened)
    received/*.eml  one message per charset: an RFC 2047 Subject (a B word and a Q
                    word), a From display name, a text body (8bit, quoted-printable or
                    Base64 in turn) and an attachment with an RFC 2231 file name, all
                    in that charset; and two with unlabelled 8-bit text (UTF-8, CP932)

Usage:
    make.py           write the files beside this script
    make.py --check   exit 1, naming the file, when a written file differs from what
                      this script writes now

Only Python's codecs and the standard library are used. The messages are built
byte by byte here (not with the email package), so that the readers that check
them are not checking their own writer's output.
"""

import base64
import binascii
import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))

# ----------------------------------------------------------------------------- sent

# (row, text, From display name or None for the text itself). The wire charset
# follows from the text: ISO-2022-JP when every character (half-width katakana
# widened) is ASCII or JIS X 0208, else UTF-8; the name, where it differs, is a part
# of the text that goes out in the same charset. Half-width katakana go out
# widened, so that is what a reader gives back. The seven characters whose
# Windows forms differ from JIS X 0208's (U+FF5E, U+2225, U+FF0D, U+FFE0, U+FFE1,
# U+FFE2, U+2015), and the JIS X 0201 Roman yen sign and overline, are left out:
# their round trip is not exact. A long text has a shorter name that fits one
# encoded word on the From line: Python's address parser puts a blank between the
# encoded words of a display name (RFC 2047 section 6.2 says to drop the white
# space between them).
SENT = [
    ("latin-cafe", "Café déjà vu", None),
    ("latin-grusse", "Grüße", None),
    ("latin-renee", "Renée", None),
    ("latin-long", "Café déjà vu naïve façade crème brûlée à la carte señor Müller's "
                   "Smörgåsbord Ærøskøbing", "Señor Müller"),
    ("greek", "Καλημέρα κόσμε", None),
    ("greek-jis", "ΑΒΓ αβγ", None),
    ("cyrillic-russian", "Съешь же ещё этих", "Съешь же"),
    ("cyrillic-ukrainian", "Їжак і Ґава", None),
    ("arabic", "مرحبا بالعالم", None),
    ("hebrew", "שלום עולם", None),
    ("korean", "안녕하세요 세계", None),
    ("chinese-simplified", "简体中文测试", None),
    ("chinese-traditional", "繁體中文：臺灣說", None),
    ("chinese-traditional-jis", "繁體中文測試", None),
    ("thai", "สวัสดีชาวโลก", None),
    ("emoji", "Party 🎉😀", None),
    ("emoji-zwj", "家族 \U0001F468\u200D\U0001F469\u200D\U0001F467", None),
    ("emoji-flag", "\U0001F1EF\U0001F1F5 日本", None),
    ("combining", "Re\u0301sume\u0301 e\u0301", None),
    ("cp932-only", "①㈱№髙", None),
    ("cp932-mixed", "会議①㈱ №2 髙橋", None),
    ("japanese", "漢字かなカナ", None),
    ("japanese-long", "来週の定例会議の議題について関係者各位にご確認いただきたい資料を"
                      "添付いたしますのでよろしくお願いいたします", "定例会議の議題について関係者各位"),
    ("hankaku", "ｶﾀｶﾅ ﾊﾟｿｺﾝ ｶﾞｷﾞ", "ﾊﾟｿｺﾝ ｶﾞｷﾞ"),
    ("japanese-emoji", "会議の資料です😀🎉 来週の予定について👍 よろしくお願いします🙏",
     "会議の資料です😀🎉"),
]


def widened(text):
    """Half-width katakana (U+FF61-U+FF9F) as their full-width forms, a voiced or
    semi-voiced mark joined with the kana before it, as the sender sends them."""
    out = []
    for ch in text:
        if "\uff61" <= ch <= "\uff9f":
            full = unicodedata.normalize("NFKC", ch)
            if ch in "\uff9e\uff9f" and out:
                joined = unicodedata.normalize("NFC", out[-1] + ("\u3099" if ch == "\uff9e"
                                                                 else "\u309a"))
                if len(joined) == 1:
                    out[-1] = joined
                    continue
            out.append(full)
        else:
            out.append(ch)
    return "".join(out)


def fits_jis(text):
    """True when `text` (widened) is ASCII and JIS X 0208 only."""
    for ch in widened(text):
        if ch < "\x80":
            continue
        try:
            encoded = ch.encode("iso2022_jp")
        except UnicodeError:
            return False
        if not encoded.startswith((b"\x1b$B", b"\x1b$@")):
            return False  # JIS X 0201 Roman (yen sign, overline)
    return True


def sent_tsv():
    lines = ["# row\twire charset\ttext\tFrom name\ttext read back\tname read back"
             " (written by make.py)"]
    for row, text, name in SENT:
        name = name or text
        wire = "ISO-2022-JP" if fits_jis(text) else "UTF-8"
        assert fits_jis(name) == fits_jis(text), row
        lines.append("\t".join((row, wire, text, name, widened(text), widened(name))))
    return ("\n".join(lines) + "\n").encode("utf-8")


# ----------------------------------------------------------------------------- received

# (charset label, file stem, subject, display name, body, attachment file name).
RECEIVED = [
    ("UTF-8", "utf-8", "Grüße 😀 한국어 Ελληνικά", "Zoë Ångström", "Grüße 😀 한국어\nΕλληνικά 中文",
     "Grüße 😀.txt"),
    ("ISO-8859-1", "iso-8859-1", "Café crème à la française", "Renée Façade",
     "Café crème, naïve façade.\nÀ bientôt !", "Café crème.txt"),
    ("ISO-8859-2", "iso-8859-2", "Příliš žluťoučký kůň úpěl", "Łukasz Dvořák",
     "Příliš žluťoučký kůň\núpěl ďábelské ódy", "Žluťoučký kůň.txt"),
    ("ISO-8859-5", "iso-8859-5", "Съешь же ещё этих мягких булок", "Юрий Ёлкин",
     "Съешь же ещё этих мягких\nфранцузских булок", "Отчёт.txt"),
    ("ISO-8859-7", "iso-8859-7", "Καλημέρα κόσμε", "Γιώργος Παπαδόπουλος",
     "Καλημέρα κόσμε\nΞεσκεπάζω την ψυχοφθόρα βδελυγμία", "Έγγραφο.txt"),
    ("ISO-8859-15", "iso-8859-15", "Prix 20 € œuvre Šárka", "Žofie Œuvre",
     "Prix : 20 €\nŒuvre de Šárka", "Facture €.txt"),
    ("windows-1250", "windows-1250", "Zażółć gęślą jaźń „cytat”", "Łucja Wróbel",
     "Zażółć gęślą jaźń\n„cytat” – koniec", "Zażółć.txt"),
    ("windows-1251", "windows-1251", "Привет, мир — №5", "Ђорђе Љубић",
     "Привет, мир — №5\nЎ ў Ї ї Є є", "Отчёт №5.txt"),
    ("windows-1252", "windows-1252", "“Smart quotes” – €5 … naïve", "Zoë “Z” Œuvre",
     "“Smart quotes” – €5 …\nnaïve café", "Résumé €.txt"),
    ("KOI8-R", "koi8-r", "Широкая электрификация южных губерний", "Фёдор Щукин",
     "Широкая электрификация\nюжных губерний даст мощный толчок", "Документ.txt"),
    ("KOI8-U", "koi8-u", "Ґанок їжака Євгена", "Ґалина Їжакевич",
     "Ґанок їжака Євгена\nі його друзів", "Ґанок.txt"),
    ("GB2312", "gb2312", "简体中文测试", "王小明", "简体中文测试\n这是正文", "测试文件.txt"),
    ("GBK", "gbk", "简体与繁體", "張三", "简体与繁體\n鎔鑄", "繁體文件.txt"),
    ("GB18030", "gb18030", "中文 😀 €", "李四 😀", "中文 😀 €\nᠮᠣᠩᠭᠣᠯ", "表情😀.txt"),
    ("Big5", "big5", "繁體中文測試", "陳大文", "繁體中文測試\n這是內文", "測試檔案.txt"),
    ("EUC-KR", "euc-kr", "한국어 테스트", "김철수", "한국어 테스트\n본문입니다", "문서.txt"),
    ("Shift_JIS", "shift_jis", "日本語のテキスト", "山田太郎", "日本語のテキスト\n本文です",
     "資料.txt"),
    ("CP932", "cp932", "①㈱№髙 日本語", "髙橋 ①", "①㈱№髙\n機種依存文字", "髙橋①.txt"),
    ("EUC-JP", "euc-jp", "日本語 EUC テキスト", "鈴木花子", "日本語 EUC テキスト\n本文",
     "議事録.txt"),
    ("ISO-2022-JP", "iso-2022-jp", "こんにちは世界", "佐藤次郎", "こんにちは世界\n本文です",
     "会議資料.txt"),
    ("ISO-2022-JP-2", "iso-2022-jp-2", "日本語 Café Ελληνικά 한국어", "José 김",
     "日本語 Café\nΕλληνικά 한국어", "Café 한국어.txt"),
]

# Unlabelled 8-bit text (no charset anywhere: raw bytes in the header fields and a
# text part without charset=), read as UTF-8 where it is valid UTF-8, else as CP932:
# (charset the bytes are in, file stem, subject, display name, body, file name).
# Python's email gives no text for raw 8-bit header bytes, so these rows are
# compared with what this table says. The CP932 From name holds 0x5C trail bytes
# (ソ) inside its quoted string, which a reader must not take as backslashes. (Not
# the file name: an IMAP server parses that quoted string itself and drops them.)
UNLABELLED = [
    ("utf-8", "unlabelled-utf-8", "Grüße 😀 会議", "Zoë 山田", "Grüße 😀\n会議の資料", "Résumé 資料.txt"),
    ("cp932", "unlabelled-cp932", "会議①の件 ソフト表", "髙橋 ソフト", "会議①の件\nソフト表",
     "会議①資料.txt"),
]

TRANSFER_ENCODINGS = ("8bit", "quoted-printable", "base64")
SENDER = "sender@example.test"
RECIPIENT = "charsrecv@example.test"
BOUNDARY = "korvel-charsets-boundary"


def b_word(charset, text):
    data = text.encode(charset)
    return "=?%s?B?%s?=" % (charset, base64.b64encode(data).decode("ascii"))


def q_word(charset, text):
    data = text.encode(charset)
    out = []
    for byte in data:
        ch = chr(byte)
        if ch == " ":
            out.append("_")
        elif ch.isalnum() and byte < 0x80:
            out.append(ch)
        else:
            out.append("=%02X" % byte)
    return "=?%s?Q?%s?=" % (charset, "".join(out))


def subject_field(charset, text):
    """The first half of `text` as a B word, the rest as a Q word on a folded line
    (the blank before the second half belongs to the first word)."""
    middle = text.rfind(" ", 0, len(text) // 2 + 1)
    middle = middle + 1 if middle > 0 else len(text) // 2
    return "Subject: %s\r\n %s" % (b_word(charset, text[:middle]), q_word(charset, text[middle:]))


def rfc2231_value(charset, text, name):
    """`name`*0*=charset''%XX... in numbered pieces of at most 60 characters, each
    piece ending on a character boundary (the pieces are joined before decoding)."""
    safe = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$&+-.^_`|~")
    pieces, current = [], "%s''" % charset
    # Stateful charsets are encoded whole, and cut only between escapes: a cut is
    # harmless since the pieces are joined into one octet string first.
    encoded = [text.encode(charset)] if charset.upper().startswith("ISO-2022") else \
        [ch.encode(charset) for ch in text]
    for chunk in encoded:
        quoted = "".join(chr(b) if b in safe else "%%%02X" % b for b in chunk)
        if len(current) + len(quoted) > 60 and current and current != "%s''" % charset:
            pieces.append(current)
            current = ""
        current += quoted
    pieces.append(current)
    return ";\r\n ".join("%s*%d*=%s" % (name, i, piece) for i, piece in enumerate(pieces))


def qp_lines(data):
    """Quoted-printable of CR LF text, soft line breaks as =CR LF."""
    lines = data.split(b"\r\n")
    encoded = [binascii.b2a_qp(line, quotetabs=False, istext=True).replace(b"=\n", b"=\r\n")
               for line in lines]
    return b"\r\n".join(encoded)


def body_bytes(charset, text, transfer):
    data = text.replace("\n", "\r\n").encode(charset) + b"\r\n"
    if transfer == "quoted-printable":
        return qp_lines(data)
    if transfer == "base64":
        encoded = base64.b64encode(data)
        return b"\r\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76)) + b"\r\n"
    return data


def received_message(index, entry):
    charset, stem, subject, name, body, filename = entry
    transfer = TRANSFER_ENCODINGS[index % len(TRANSFER_ENCODINGS)]
    if transfer == "8bit" and charset.upper().startswith("ISO-2022"):
        transfer = "7bit"
    name_word = (b_word if index % 2 else q_word)(charset, name)
    attachment = base64.b64encode(("attachment of %s\r\n" % stem).encode("ascii"))
    head = [
        "From: %s <%s>" % (name_word, SENDER),
        "To: <%s>" % RECIPIENT,
        subject_field(charset, subject),
        "Date: Mon, 04 Jan 2027 09:00:%02d +0900" % index,
        "Message-ID: <charsets-%s@example.test>" % stem,
        "X-Korvel-Row: %s" % stem,
        "MIME-Version: 1.0",
        'Content-Type: multipart/mixed; boundary="%s"' % BOUNDARY,
    ]
    text_part = [
        "--" + BOUNDARY,
        "Content-Type: text/plain; charset=%s" % charset,
        "Content-Transfer-Encoding: %s" % transfer,
    ]
    file_part = [
        "--" + BOUNDARY,
        "Content-Type: application/octet-stream;\r\n %s" % rfc2231_value(charset, filename, "name"),
        "Content-Disposition: attachment;\r\n %s" % rfc2231_value(charset, filename, "filename"),
        "Content-Transfer-Encoding: base64",
    ]
    out = ("\r\n".join(head) + "\r\n\r\nThis is a multipart message.\r\n").encode("ascii")
    out += ("\r\n".join(text_part) + "\r\n\r\n").encode("ascii")
    out += body_bytes(charset, body, transfer)
    out += ("\r\n".join(file_part) + "\r\n\r\n").encode("ascii") + attachment + b"\r\n"
    out += ("--%s--\r\n" % BOUNDARY).encode("ascii")
    return out


def unlabelled_message(index, entry):
    charset, stem, subject, name, body, filename = entry
    head = [
        b'From: "' + name.encode(charset) + b'" <' + SENDER.encode("ascii") + b">",
        b"To: <" + RECIPIENT.encode("ascii") + b">",
        b"Subject: " + subject.encode(charset),
        b"Date: Mon, 04 Jan 2027 10:00:%02d +0900" % index,
        b"Message-ID: <charsets-" + stem.encode("ascii") + b"@example.test>",
        b"X-Korvel-Row: " + stem.encode("ascii"),
        b"MIME-Version: 1.0",
        b'Content-Type: multipart/mixed; boundary="' + BOUNDARY.encode("ascii") + b'"',
    ]
    marker = b"--" + BOUNDARY.encode("ascii")
    out = b"\r\n".join(head) + b"\r\n\r\nThis is a multipart message.\r\n"
    out += marker + b"\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    out += body.replace("\n", "\r\n").encode(charset) + b"\r\n"
    out += marker + b"\r\nContent-Type: application/octet-stream\r\n"
    out += b'Content-Disposition: attachment; filename="' + filename.encode(charset) + b'"\r\n'
    out += b"Content-Transfer-Encoding: base64\r\n\r\n"
    out += base64.b64encode(("attachment of %s\r\n" % stem).encode("ascii")) + b"\r\n"
    out += marker + b"--\r\n"
    return out


def outputs():
    """{path relative to this folder: bytes} of every file this script writes."""
    files = {"sent.tsv": sent_tsv()}
    for index, entry in enumerate(RECEIVED):
        files[os.path.join("received", entry[1] + ".eml")] = received_message(index, entry)
    for index, entry in enumerate(UNLABELLED):
        files[os.path.join("received", entry[1] + ".eml")] = unlabelled_message(index, entry)
    return files


def main(argv):
    check = argv[1:] == ["--check"]
    stale = []
    for relative, data in outputs().items():
        path = os.path.join(HERE, relative)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(relative)
            except OSError:
                stale.append(relative)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for relative in stale:
        print("make.py: %s differs from what make.py writes: run tests/data/charsets/make.py"
              % relative)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
