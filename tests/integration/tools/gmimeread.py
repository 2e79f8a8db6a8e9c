#!/usr/bin/python3
"""Reads one message file with GMime 3 (Debian: gir1.2-gmime-3.0, python3-gi) and
prints what the SMTP tests compare, as JSON: {"subject", "from_name",
"from_address", "texts": [...], "attachments": [{"filename", "sha256",
"content_type", "text" for text types}]}, the same shape as perlmime.pl. Texts are decoded with their
declared charset by GMime's own converter.

Usage: gmimeread.py MESSAGE   (run with the system's /usr/bin/python3)
"""

import hashlib
import json
import sys

import gi

gi.require_version("GMime", "3.0")
from gi.repository import GMime  # noqa: E402


def data_of(part):
    """The decoded content of a leaf part, as bytes."""
    stream = GMime.StreamMem.new()
    part.get_content().write_to_stream(stream)
    return bytes(stream.get_byte_array())


def text_of(part):
    stream = GMime.StreamMem.new()
    filtered = GMime.StreamFilter.new(stream)
    charset = part.get_content_type_parameter("charset") or "us-ascii"
    filtered.add(GMime.FilterCharset.new(charset, "utf-8"))
    part.get_content().write_to_stream(filtered)
    filtered.flush()
    return bytes(stream.get_byte_array()).decode("utf-8", "replace")


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    GMime.init()
    parser = GMime.Parser.new_with_stream(GMime.StreamMem.new_with_buffer(raw))
    message = parser.construct_message(None)
    out = {"subject": message.get_subject(), "from_name": None, "from_address": None,
           "texts": [], "attachments": []}
    senders = message.get_from()
    if senders.length() > 0:
        mailbox = senders.get_address(0)
        out["from_name"] = mailbox.get_name() or ""
        out["from_address"] = mailbox.get_addr() if hasattr(mailbox, "get_addr") else None
    iterator = GMime.PartIter.new(message)
    while True:
        part = iterator.get_current()
        if isinstance(part, GMime.Part):
            mime_type = part.get_content_type().get_mime_type().lower()
            name = part.get_filename()
            if mime_type.startswith("text/") and name is None and not part.is_attachment():
                out["texts"].append(text_of(part))
            else:
                entry = {"filename": name, "content_type": mime_type,
                         "sha256": hashlib.sha256(data_of(part)).hexdigest()}
                if mime_type.startswith("text/"):
                    entry["text"] = text_of(part)
                out["attachments"].append(entry)
        if not iterator.next():
            break
    json.dump(out, sys.stdout, ensure_ascii=False, sort_keys=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
