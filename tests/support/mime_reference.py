#!/usr/bin/env python3
"""What Python's email package (policy=default) reads from a message, and the
comparison of the library's reading with it.

Usage:
    mime_reference.py dump MESSAGE
    mime_reference.py compare MESSAGE LIBRARY_JSON ALLOWED_TSV LABEL

dump prints {"subject", "from_name", "attachments": [{"name", "type", "sha256"}],
"texts": [{"charset", "text", "sha256"}]} as JSON: attachments are the leaf parts
with a file name (get_filename), texts the other text/* leaves; multipart/* parts
are walked, message/rfc822 parts are leaves.

compare reads what the library produced (LIBRARY_JSON, written by the corpus test)
and prints one line "LABEL: CHECK: detail" per difference that ALLOWED_TSV does not
list as "LABEL<TAB>CHECK<TAB>reason". The rules that hold for every message:
  - a name given twice is listed the second time as "name (2).ext" (the library
    keeps each part's own file);
  - text in a charset Python knows (and none) reaches the host as its exact
    Unicode text; text in a charset Python does not know stays as its bytes;
  - white space at the ends of a Subject is not compared;
  - line ends are compared as LF; line ends at the start and end of a text are
    ignored (the document of a single-part message begins with the empty line);
  - the bytes of a message/rfc822 part are not compared (Python writes the enclosed
    message anew).
Only the standard library is used.
"""

import codecs
import email
import email.policy
import hashlib
import json
import os
import sys


def converted(charset):
    """Whether the library converts text of `charset` (as iconv knows the names
    Python knows); none counts as converted."""
    if not charset:
        return True
    try:
        codecs.lookup(charset)
        return True
    except LookupError:
        return False


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def leaves(part):
    if part.get_content_maintype() == "multipart" and part.is_multipart():
        for sub in part.get_payload():
            yield from leaves(sub)
    else:
        yield part


def payload_bytes(part):
    if part.get_content_type() == "message/rfc822":
        return None
    try:
        data = part.get_payload(decode=True)
    except Exception:  # noqa: BLE001 - a payload Python cannot decode
        return None
    return data if data is not None else b""


def text_of(part):
    try:
        return part.get_content()
    except Exception:  # noqa: BLE001 - unknown charset and the like
        data = payload_bytes(part) or b""
        return data.decode("utf-8", errors="replace")


def dump(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    out = {"subject": None, "from_name": None, "attachments": [], "texts": []}
    try:
        if msg["subject"] is not None:
            out["subject"] = str(msg["subject"])
    except Exception:  # noqa: BLE001
        pass
    try:
        sender = msg["from"]
        if sender is not None and sender.addresses:
            out["from_name"] = sender.addresses[0].display_name
    except Exception:  # noqa: BLE001
        pass
    for part in leaves(msg):
        try:
            name = part.get_filename()
        except Exception:  # noqa: BLE001
            name = None
        data = payload_bytes(part)
        if name:
            out["attachments"].append({"name": name, "type": part.get_content_type(),
                                       "sha256": None if data is None else sha256(data)})
        elif part.get_content_maintype() == "text":
            out["texts"].append({"charset": part.get_content_charset(), "text": text_of(part),
                                 "sha256": None if data is None else sha256(data)})
    return out


def distinct(names):
    given, out = set(), []
    for name in names:
        candidate, n = name, 2
        stem, dot, ext = name.rpartition(".")
        if not stem:
            stem, dot, ext = name, "", ""
        while candidate in given:
            candidate = "%s (%d)%s%s" % (stem, n, dot, ext)
            n += 1
        given.add(candidate)
        out.append(candidate)
    return out


def norm(text):
    return text.replace("\r\n", "\n").strip("\r\n")


def file_sha(path):
    with open(path, "rb") as f:
        return sha256(f.read())


def compare(message, library, allowed, label):
    with open(message, "rb") as f:
        ref = dump(f.read())
    with open(library, encoding="utf-8", errors="replace") as f:
        lib = json.load(f)
    allow = set()
    if os.path.exists(allowed):
        with open(allowed, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 3 and not line.startswith("#"):
                    allow.add((fields[0], fields[1]))
    diffs = []

    def check(name, ok, detail):
        if not ok and (label, name) not in allow:
            diffs.append("%s: %s: %s" % (label, name, detail))

    names = distinct([a["name"] for a in ref["attachments"]])
    shas = [a["sha256"] for a in ref["attachments"]]
    check("pop3.names", lib["listed"] == names, "%r, Python %r" % (lib["listed"], names))
    check("pop3.mail_names", lib["mail_names"] == names,
          "%r, Python %r" % (lib["mail_names"], names))
    for name, sha in zip(names, shas):
        path = lib["saved"].get(name)
        if sha is None:
            continue
        check("pop3.save." + name, path is not None and file_sha(path) == sha,
              "SaveAttachment bytes differ" if path else "not saved")
    named, got = [], []
    for item in lib["retrieved"]:
        head = email.message_from_string(item["header"] + "\n", policy=email.policy.default)
        if head.get_content_maintype() == "multipart":
            continue
        if head.get_filename() or "name" in head.get_params(header="content-type", failobj=[]):
            named.append(file_sha(item["path"]))
        elif head.get_content_maintype() == "text":
            with open(item["path"], "rb") as f:
                data = f.read()
            got.append((norm(data.decode("utf-8", errors="replace")), sha256(data)))
    wanted = [s for s in shas if s is not None]
    check("pop3.retrieve.bytes", all(s in named for s in wanted),
          "RetrieveMessage wrote %d named files, %d match Python" %
          (len(named), sum(1 for s in wanted if s in named)))
    ref_subject = ref["subject"] if ref["subject"] is not None else ""
    check("subject", lib["subject"].strip() == ref_subject.strip(),
          "%r, Python %r" % (lib["subject"], ref_subject))
    ref_from = ref["from_name"] or ""
    check("from_name", lib["from_name"] == ref_from, "%r, Python %r" % (lib["from_name"], ref_from))
    texts = []
    for t in ref["texts"]:
        charset = (t["charset"] or "").lower()
        texts.append(("text", norm(t["text"])) if converted(charset)
                     else ("bytes", t["sha256"]))
    if not lib["retrieved"] and os.path.exists(lib["document"]):
        with open(lib["document"], "rb") as f:
            data = f.read()
        # The document of a single-part message begins with the empty line.
        data = data[2:] if data.startswith(b"\r\n") else data
        got.append((norm(data.decode("utf-8", errors="replace")), sha256(data)))
    for i, (kind, value) in enumerate(texts):
        ok = i < len(got) and (got[i][0] == value if kind == "text" else got[i][1] == value)
        check("text.%d" % i, ok, "%r, Python %r" % (got[i][0][:80] if i < len(got) else None,
                                                    value[:80] if kind == "text" else value))
    raw = [a["name"] for a in ref["attachments"]]
    check("imap.names", lib["imap_names"] == raw, "%r, Python %r" % (lib["imap_names"], raw))
    for i, (path, sha) in enumerate(zip(lib["imap_saved"], shas)):
        if sha is not None:
            check("imap.fetch.%d" % i, bool(path) and file_sha(path) == sha,
                  "FetchMailAttachment bytes differ" if path else "not fetched")
    return diffs


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            print(json.dumps(dump(f.read()), ensure_ascii=False, indent=1))
        return 0
    if len(argv) == 6 and argv[1] == "compare":
        for line in compare(argv[2], argv[3], argv[4], argv[5]):
            print(line)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
