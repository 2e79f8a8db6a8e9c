#!/usr/bin/env python3
"""The comparisons of the charset tables (SentTableTest.cpp, ReceivedTableTest.cpp).

Usage:
    tables.py sent RESULT.json
    tables.py received RESULT.json
    tables.py selfcheck

sent: RESULT.json is {"rows": [{"row", "message" (the delivered file), "expected"
(the text a reader must show as Subject, body and attachment name, with ".bin"),
"expected_name" (the From name it must show), "wire" ("UTF-8" or "ISO-2022-JP"),
"attachment_file" (the file attached)}], "library": {"pop3": {ROW: READING},
"imap": {ROW: READING}}}. Each delivered message is read by Python's email
(policy=default), Perl Email::MIME and MIME-tools, and GMime
(tests/integration/tools/mimecheck.py) and must show the expected Subject, From name, text and attachment name and
bytes; its Subject, From, text part and attachment must each be labelled with the
wire charset and no other; and the library's reading must show the same.

received: RESULT.json is {"rows": [{"row", "message" (the .eml file)}], "library":
{...} as above}. Python's email reads each file (tests/support/mime_reference.py)
and must show what tests/data/charsets/make.py wrote into it; the library's
reading must show what Python shows. The messages with unlabelled 8-bit text,
which Python's email shows no text for, are compared with make.py's table.

A READING is {"subject", "from_name", "body" (the text part as the library wrote
it), "attachments" (the names it listed), "saved" (the name of the file it saved the
attachment as), "mail_subject", "mail_from_name", "mail_body" (the Mail record)};
a key left out is not compared. Texts are compared with CR LF as LF and without
line ends at their ends.

selfcheck: the readers and these comparisons checked on messages built by hand:
the data files are what make.py writes; every sent row, built with the encodings
the wire charset calls for, reads back exactly in every reader and passes the wire
check; Python reads every received file as make.py meant; and a message or a
reading with one character wrong, or the wrong charset on the wire, is reported
with its row, field and reader.

Every difference is printed as one line "ROW: FIELD: READER: got ... expected ..."
(in what the library read, "\\udcXX" stands for a byte XX that is not UTF-8);
the exit status is 0 also when there are differences; a reader that cannot run ends
the comparison with status 1 and says which.
"""

import base64
import email
import email.policy
import hashlib
import json
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(SOURCE, "data", "charsets")
sys.path[:0] = [os.path.join(HERE, "..", "tools"), os.path.join(SOURCE, "support"), DATA]

import make  # noqa: E402  tests/data/charsets/make.py
import mime_reference  # noqa: E402  tests/support/mime_reference.py
import mimecheck  # noqa: E402  tests/integration/tools/mimecheck.py

# The readers of the sent table (every reader mimecheck.py runs).
READERS = ("python", "email-mime", "mime-tools", "gmime")


def norm(text):
    return None if text is None else text.replace("\r\n", "\n").strip("\r\n")


def problem(out, row, field, reader, got, expected):
    out.append("%s: %s: %s: got %r expected %r" % (row, field, reader, got, expected))


# ----------------------------------------------------------------------------- the library


def compare_library(out, row, library, expected):
    """`expected`: {"subject", "from_name", "body", "attachment"}."""
    wanted = {"subject": expected["subject"], "from_name": expected["from_name"],
              "body": expected["body"], "attachments": [expected["attachment"]],
              "saved": expected["attachment"], "mail_subject": expected["subject"],
              "mail_from_name": expected["from_name"], "mail_body": expected["body"]}
    for reader in ("pop3", "imap"):
        reading = library.get(reader, {}).get(row)
        if reading is None:
            problem(out, row, "message", reader, None, "read")
            continue
        for field, value in wanted.items():
            if field not in reading:
                continue
            got = reading[field]
            if field in ("body", "mail_body"):
                got, value = norm(got), norm(value)
            if got != value:
                problem(out, row, field, reader, got, value)


# ----------------------------------------------------------------------------- the wire

_WORD = re.compile(r"=\?([^?*\s]+)(?:\*[^?\s]*)?\?[BbQq]\?")
_EXTENDED = re.compile(r"\*(?:0\*)?=\s*\"?([^'\";\s]*)'")


def labels(value):
    """The charsets named in a raw header value: encoded words and RFC 2231 values."""
    found = {m.group(1).upper() for m in _WORD.finditer(value)}
    found |= {m.group(1).upper() for m in _EXTENDED.finditer(value) if m.group(1)}
    return found


def wire_charsets(raw):
    """{"subject", "from", "body", "attachment"}: the charsets each is labelled with."""
    message = email.message_from_bytes(raw, policy=email.policy.compat32)
    out = {"subject": labels(str(message.get("Subject", ""))),
           "from": labels(str(message.get("From", ""))), "body": set(), "attachment": set()}
    for part in message.walk():
        if part.is_multipart():
            continue
        fields = str(part.get("Content-Type", "")) + ";" + str(part.get("Content-Disposition", ""))
        if part.get_filename() is None and part.get_content_maintype() == "text":
            out["body"] |= {(part.get_content_charset() or "us-ascii").upper()}
        else:
            out["attachment"] |= labels(fields)
    return out


def compare_wire(out, row, raw, wire):
    for field, found in wire_charsets(raw).items():
        if found != {wire}:
            problem(out, row, "wire." + field, "raw", sorted(found), [wire])


# ----------------------------------------------------------------------------- sent


def reader_expectation(entry):
    if "sha256" not in entry:
        with open(entry["attachment_file"], "rb") as f:
            entry["sha256"] = hashlib.sha256(f.read()).hexdigest()
    return {"subject": entry["expected"], "from_name": entry["expected_name"],
            "texts": [entry["expected"] + "\n"],
            "attachments": [{"filename": entry["expected"] + ".bin", "sha256": entry["sha256"]}]}


def check_readers(out, row, path, expected, readers=READERS):
    with open(path, "rb") as f:
        raw = f.read()
    for reader in readers:
        try:
            got = mimecheck.read_with(reader, path, raw)
        except Exception as error:  # noqa: BLE001 - a reader that cannot run
            raise SystemExit("%s: %s: could not read: %s" % (row, reader, error))
        found = []
        mimecheck.compare(reader, got, expected, found)
        for line in found:
            # "reader: key: got ... expected ..." as "row: key: reader: ..."
            _, key, rest = line.split(": ", 2)
            out.append("%s: %s: %s: %s" % (row, key, reader, rest))
    return raw


def library_expectation(entry):
    text = entry["expected"]
    return {"subject": text, "from_name": entry["expected_name"], "body": text,
            "attachment": text + ".bin"}


def sent(result):
    out = []
    for entry in result["rows"]:
        raw = check_readers(out, entry["row"], entry["message"], reader_expectation(entry))
        compare_wire(out, entry["row"], raw, entry["wire"])
        compare_library(out, entry["row"], result["library"], library_expectation(entry))
    return out


# ----------------------------------------------------------------------------- received


def intended(stem):
    for entry in make.RECEIVED + make.UNLABELLED:
        if entry[1] == stem:
            _, _, subject, name, body, filename = entry
            return {"subject": subject, "from_name": name, "body": body, "attachment": filename}
    return None


def python_reading(raw):
    ref = mime_reference.dump(raw)
    return {"subject": ref["subject"], "from_name": ref["from_name"],
            "body": norm(ref["texts"][0]["text"]) if ref["texts"] else None,
            "attachment": ref["attachments"][0]["name"] if ref["attachments"] else None}


def received(result):
    out = []
    for entry in result["rows"]:
        row = entry["row"]
        meant = intended(row)
        if meant is None:
            problem(out, row, "row", "make.py", None, "a row of make.RECEIVED")
            continue
        if any(row == unlabelled[1] for unlabelled in make.UNLABELLED):
            # Python gives no text for raw 8-bit header bytes: compared with the table.
            compare_library(out, row, result["library"], meant)
            continue
        with open(entry["message"], "rb") as f:
            python = python_reading(f.read())
        for field, value in meant.items():
            got = python[field]
            if field == "body":
                got, value = norm(got), norm(value)
            if got != value:
                problem(out, row, field, "python", got, value)
        compare_library(out, row, result["library"], python)
    return out


# ----------------------------------------------------------------------------- selfcheck


def words(charset, text, limit):
    """`text` as B words of at most `limit` encoded bytes each, so that no word
    splits a character or (ISO-2022-JP) leaves its shift state open, and every word
    but the last encodes a multiple of 3 bytes (GMime joins the Base64 of adjacent
    words before decoding, so padding inside a run ends its text)."""
    chunks, rest = [], text
    while len(rest.encode(charset)) > limit:
        cut = max(n for n in range(1, len(rest) + 1)
                  if len(rest[:n].encode(charset)) <= limit and
                  len(rest[:n].encode(charset)) % 3 == 0)
        chunks.append(rest[:cut])
        rest = rest[cut:]
    chunks.append(rest)
    return "\r\n ".join("=?%s?B?%s?=" % (charset, base64.b64encode(c.encode(charset)).decode())
                        for c in chunks)


def by_hand(text, name, wire, attachment, wrong=None):
    """A message carrying `text` in Subject, body and attachment name, and `name` as
    the From name, with the encodings of `wire`; `wrong` changes one field
    ("subject", ...) to "x"."""
    def value(field):
        return "x" if wrong == field else name if field == "from_name" else text

    quoted = "".join("%%%02X" % b for b in (value("attachment") + ".bin").encode(wire))
    body = base64.b64encode((value("body") + "\r\n").encode(wire)).decode()
    lines = [
        "From: %s <a@example.test>" % words(wire, value("from_name"), 42),
        "To: b@example.test",
        "Subject: " + words(wire, value("subject"), 42),
        "MIME-Version: 1.0",
        'Content-Type: multipart/mixed; boundary="b"',
        "",
        "--b",
        "Content-Type: text/plain; charset=%s" % wire,
        "Content-Transfer-Encoding: base64",
        "",
        body,
        "--b",
        "Content-Type: application/octet-stream",
        "Content-Disposition: attachment; filename*=%s''%s" % (wire, quoted),
        "Content-Transfer-Encoding: base64",
        "",
        base64.b64encode(attachment).decode(),
        "--b--",
        "",
    ]
    return "\r\n".join(lines).encode("ascii")


def sent_rows():
    rows = []
    with open(os.path.join(DATA, "sent.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            rows.append(line.rstrip("\n").split("\t"))
    return rows


def expect_reported(out, what, lines, row, field, reader):
    marker = "%s: %s: %s: " % (row, field, reader)
    if not any(line.startswith(marker) for line in lines):
        out.append("selfcheck: %s: no line %r in %r" % (what, marker, lines))


def selfcheck():
    out = []
    if make.main(["make.py", "--check"]) != 0:
        out.append("selfcheck: the data files are not what make.py writes")
    attachment = bytes(range(256))
    digest = hashlib.sha256(attachment).hexdigest()
    library = {"pop3": {}, "imap": {}}
    with tempfile.TemporaryDirectory() as folder:
        def write(name, data):
            path = os.path.join(folder, name + ".eml")
            with open(path, "wb") as f:
                f.write(data)
            return path

        for row, wire, text, name, back, back_name in sent_rows():
            if make.fits_jis(text) != (wire == "ISO-2022-JP"):
                out.append("selfcheck: %s: sent.tsv names %s" % (row, wire))
            entry = {"row": row, "expected": back, "expected_name": back_name, "wire": wire,
                     "sha256": digest}
            path = write(row, by_hand(back, back_name, wire, attachment))
            raw = check_readers(out, row, path, reader_expectation(entry))
            compare_wire(out, row, raw, wire)
            for reader in library:
                library[reader][row] = {"subject": back, "from_name": back_name,
                                        "body": back + "\r\n", "attachments": [back + ".bin"],
                                        "saved": back + ".bin"}
            compare_library(out, row, library, library_expectation(entry))

        # One character wrong anywhere, or the wrong charset on the wire, is reported.
        row, wire, _, _, back, back_name = next(r for r in sent_rows() if r[0] == "latin-cafe")
        entry = {"row": row, "expected": back, "expected_name": back_name, "wire": wire,
                 "sha256": digest}
        for field, key in (("subject", "subject"), ("from_name", "from_name"),
                           ("body", "texts"), ("attachment", "attachments.0.filename")):
            lines = []
            message = by_hand(back, back_name, wire, attachment, field)
            check_readers(lines, row, write("wrong-" + field, message), reader_expectation(entry))
            for reader in READERS:
                expect_reported(out, "a wrong " + field, lines, row, key, reader)
        lines = []
        compare_wire(lines, "japanese", by_hand("漢字", "漢字", "UTF-8", attachment), "ISO-2022-JP")
        for field in ("subject", "from", "body", "attachment"):
            expect_reported(out, "an ISO-2022-JP row sent as UTF-8", lines, "japanese",
                            "wire." + field, "raw")
        for reader in library:
            for field in ("subject", "from_name", "body", "attachments", "saved", "mail_subject",
                          "mail_from_name", "mail_body"):
                wrong = {"pop3": {}, "imap": {}}
                wrong[reader][row] = dict(library[reader][row], **{field: "Cafe deja vu"})
                lines = []
                compare_library(lines, row, wrong, library_expectation(entry))
                expect_reported(out, "a wrong library " + field, lines, row, field, reader)

    for stem in (entry[1] for entry in make.RECEIVED):
        with open(os.path.join(DATA, "received", stem + ".eml"), "rb") as f:
            python = python_reading(f.read())
        for field, value in intended(stem).items():
            got = python[field]
            if field == "body":
                got, value = norm(got), norm(value)
            if got != value:
                problem(out, stem, field, "python", got, value)
    return out


def summary(rows, lines):
    """One line: the rows that read back exactly, and for each other row the
    readers that differ."""
    readers = {}
    for line in lines:
        row, _, reader = line.split(": ", 3)[:3]
        readers.setdefault(row, set()).add(reader)
    exact = [entry["row"] for entry in rows if entry["row"] not in readers]
    differ = ["%s (%s)" % (row, " ".join(sorted(found))) for row, found in readers.items()]
    return "summary: %d of %d rows exact: %s; differing: %s" % (
        len(exact), len(rows), " ".join(exact) or "none", ", ".join(differ))


def main(argv):
    if len(argv) == 2 and argv[1] == "selfcheck":
        lines = selfcheck()
    elif len(argv) == 3 and argv[1] in ("sent", "received"):
        # A byte the library wrote that is not UTF-8 shows as "\\udcXX".
        with open(argv[2], encoding="utf-8", errors="surrogateescape") as f:
            result = json.load(f)
        lines = sent(result) if argv[1] == "sent" else received(result)
    else:
        sys.stderr.write(__doc__)
        return 2
    for line in lines:
        print(line)
    if lines and argv[1] != "selfcheck":
        print(summary(result["rows"], lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
