#!/usr/bin/env python3
"""Write test messages with Python's email package straight into a Maildir.

Usage:
    pop3corpus.py MAILDIR TOKEN EXPECTED_DIR

Each message carries "X-Korvel-Corpus: TOKEN-<n>". The script prints one JSON object
per message (a list) with what Python's own parser decodes from the bytes written:
    id, subject, text (the decoded body text parts joined), attachments
    [{"filename", "file"}]; the decoded bytes of each attachment are saved as
    EXPECTED_DIR/<id>-<k> ("file" names it).
"""
import email
import email.policy
import os
import sys
import time
from email.message import EmailMessage


def messages(token):
    out = []

    m = EmailMessage()
    m["Subject"] = "日本語の件名とても長い件名を折り返すためにもう少し文字を足します"
    m["From"] = "差出人 <sender@example.test>"
    m["To"] = "kyoko@example.test"
    m.set_content("日本語の本文です。\n二行目。\n", charset="iso-2022-jp", cte="7bit")
    out.append(m)

    m = EmailMessage()
    m["Subject"] = "UTF-8 base64 本文"
    m["From"] = "sender@example.test"
    m["To"] = "kyoko@example.test"
    m.set_content("UTF-8 の本文 ✓ café\n", charset="utf-8", cte="base64")
    out.append(m)

    m = EmailMessage()
    m["Subject"] = "quoted-printable and an RFC 2231 name"
    m["From"] = "sender@example.test"
    m["To"] = "kyoko@example.test"
    m.set_content("QP 本文 " + "長い行" * 40 + "\n", charset="utf-8", cte="quoted-printable")
    m.add_attachment(bytes(range(256)) * 40, maintype="application", subtype="octet-stream",
                     filename="日本語ファイル.bin")
    m.add_attachment("テキスト添付\n".encode("utf-8"), maintype="text", subtype="plain",
                     filename="note.txt")
    out.append(m)
    for n, msg in enumerate(out):
        msg["X-Korvel-Corpus"] = "%s-%d" % (token, n)
    return out


def main():
    maildir, token, expected = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(expected, exist_ok=True)
    result = []
    for n, msg in enumerate(messages(token)):
        data = msg.as_bytes(policy=email.policy.SMTP)
        name = "%d.%d_%d.korvel-corpus" % (int(time.time()), os.getpid(), n)
        tmp = os.path.join(maildir, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(data)
        owner = os.stat(maildir)
        os.chown(tmp, owner.st_uid, owner.st_gid)
        os.rename(tmp, os.path.join(maildir, "new", name))
        parsed = email.message_from_bytes(data, policy=email.policy.default)
        item = {"id": "%s-%d" % (token, n), "subject": str(parsed["subject"]), "text": "",
                "attachments": []}
        for k, part in enumerate(parsed.walk()):
            if part.is_multipart():
                continue
            if part.get_filename():
                path = os.path.join(expected, "%s-%d-%d" % (token, n, k))
                with open(path, "wb") as f:
                    f.write(part.get_payload(decode=True))
                item["attachments"].append({"filename": part.get_filename(), "file": path})
            else:
                item["text"] += part.get_content()
        result.append(item)
    def esc(text):
        return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")

    lines = []
    for item in result:
        lines.append("MSG " + item["id"])
        lines.append("SUBJECT " + esc(item["subject"]))
        lines.append("TEXT " + esc(item["text"]))
        for a in item["attachments"]:
            lines.append("ATT " + esc(a["filename"]) + "\t" + a["file"])
    sys.stdout.write("\n".join(lines) + "\n")


main()
