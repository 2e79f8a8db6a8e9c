#!/usr/bin/env python3
"""Reads one delivered message with several independent MIME readers and compares
what each shows with what the sender meant.

Usage:
    mimecheck.py EXPECTED.json MESSAGE
    mimecheck.py EXPECTED.json --join FRAGMENT...

EXPECTED.json: {"subject", "from_name", "from_address", "texts": [...],
"attachments": [{"filename", "sha256"} or {"filename", "text"}]}; a key left out is
not checked. Texts are compared with CR LF as LF and without trailing line ends.

--join first reassembles message/partial fragments by the rule of RFC 2046 section
5.2.2.1 (fragment 1's header without its Content-*, Subject, Message-ID, Encrypted
and MIME-Version fields, then those fields of the header fragment 1 encloses, then
the enclosed body and the bodies of the other fragments in number order).

The readers, each run on the same bytes:
    python      Python's email package with policy=default
    email-mime  Perl Email::MIME          (perlmime.pl)
    mime-tools  Perl MIME-tools           (perlmime.pl)
    gmime       GMime 3 through python3-gi (gmimeread.py, /usr/bin/python3)

Prints one line per difference ("reader: key: got ... expected ...") and exits 1 when
there is any, 2 when a reader could not run; prints nothing and exits 0 otherwise.
"""

import email
import email.policy
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"


def read_python(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    out = {"subject": str(message["subject"]) if message["subject"] is not None else None,
           "from_name": None, "from_address": None, "texts": [], "attachments": []}
    sender = message["from"]
    if sender is not None and sender.addresses:
        out["from_name"] = sender.addresses[0].display_name
        out["from_address"] = sender.addresses[0].addr_spec
    for part in message.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if part.get_content_maintype() == "text" and name is None and \
                part.get_content_disposition() != "attachment":
            out["texts"].append(part.get_content())
            continue
        data = part.get_payload(decode=True) or b""
        entry = {"filename": name, "content_type": part.get_content_type(),
                 "sha256": hashlib.sha256(data).hexdigest()}
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        out["attachments"].append(entry)
    return out


def run_json(command):
    result = subprocess.run(command, capture_output=True, check=False)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (command[0], result.stderr.decode(errors="replace")))
    return json.loads(result.stdout.decode("utf-8"))


def read_with(reader, path, raw):
    if reader == "python":
        return read_python(raw)
    if reader in ("email-mime", "mime-tools"):
        return run_json(["perl", os.path.join(HERE, "perlmime.pl"), reader, path])
    if reader == "gmime":
        return run_json([SYSTEM_PYTHON, os.path.join(HERE, "gmimeread.py"), path])
    raise ValueError(reader)


def split_message(raw):
    """(header lines, with continuations joined into one entry each, body)."""
    match = re.search(rb"\r?\n\r?\n", raw)
    head, body = (raw[:match.start()], raw[match.end():]) if match else (raw, b"")
    fields = []
    for line in re.split(rb"\r?\n", head):
        if line[:1] in (b" ", b"\t") and fields:
            fields[-1] += b"\r\n" + line
        elif line:
            fields.append(line)
    return fields, body


def partial_number(fields):
    for field in fields:
        if field.lower().startswith(b"content-type:"):
            found = re.search(rb"number=(\d+)", field)
            if found:
                return int(found.group(1))
    raise ValueError("a fragment without number=")


ENCLOSED = (b"content-", b"subject:", b"message-id:", b"encrypted:", b"mime-version:")


def join_fragments(paths):
    fragments = []
    for path in paths:
        with open(path, "rb") as f:
            fields, body = split_message(f.read())
        fragments.append((partial_number(fields), fields, body))
    fragments.sort(key=lambda fragment: fragment[0])
    _, outer, first_body = fragments[0]
    enclosed, enclosed_body = split_message(first_body)
    header = [f for f in outer if not f.lower().startswith(ENCLOSED)]
    header += [f for f in enclosed if f.lower().startswith(ENCLOSED)]
    body = enclosed_body + b"".join(fragment[2] for fragment in fragments[1:])
    return b"\r\n".join(header) + b"\r\n\r\n" + body


def text_form(text):
    return None if text is None else text.replace("\r\n", "\n").rstrip("\n")


def compare(reader, got, expected, problems):
    for key in ("subject", "from_name", "from_address"):
        if key in expected and got.get(key) != expected[key]:
            problems.append("%s: %s: got %r expected %r" % (reader, key, got.get(key),
                                                            expected[key]))
    if "texts" in expected:
        texts = [text_form(t) for t in got.get("texts", [])]
        wanted = [text_form(t) for t in expected["texts"]]
        if texts != wanted:
            problems.append("%s: texts: got %r expected %r" % (reader, texts, wanted))
    if "attachments" in expected:
        got_list = got.get("attachments", [])
        if len(got_list) != len(expected["attachments"]):
            problems.append("%s: attachments: got %d expected %d: %r" % (
                reader, len(got_list), len(expected["attachments"]), got_list))
            return
        for index, (have, want) in enumerate(zip(got_list, expected["attachments"])):
            for key, value in want.items():
                mine = have.get(key)
                if key == "text":
                    mine, value = text_form(mine), text_form(value)
                if mine != value:
                    problems.append("%s: attachments.%d.%s: got %r expected %r" % (
                        reader, index, key, mine, value))


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        expected = json.load(f)
    if sys.argv[2] == "--join":
        raw = join_fragments(sys.argv[3:])
    else:
        with open(sys.argv[2], "rb") as f:
            raw = f.read()
    with tempfile.NamedTemporaryFile(suffix=".eml", delete=False) as f:
        f.write(raw)
        path = f.name
    problems = []
    try:
        for reader in ("python", "email-mime", "mime-tools", "gmime"):
            try:
                got = read_with(reader, path, raw)
            except Exception as error:  # noqa: BLE001 - a reader that cannot run
                print("%s: could not read: %s" % (reader, error))
                return 2
            compare(reader, got, expected, problems)
    finally:
        os.unlink(path)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
