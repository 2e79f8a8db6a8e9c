#!/usr/bin/env python3
"""Parse one delivered message file and print what a test needs to know as JSON.

Usage:
    mailparse.py MESSAGE [--save-attachments DIR] [--get KEY]
    mailparse.py - < MESSAGE

The output object holds:
    subject            the Subject, RFC 2047 encoded words decoded (null when absent)
    from               {"name", "address"} of the first From address (null when absent)
    to, cc, reply_to   lists of {"name", "address"}
    date, message_id, mime_version      the raw (unfolded) header values or null
    content_type       the top-level type, "text/plain" when absent
    content_type_params  its parameters, values decoded
    headers            [[name, unfolded raw value], ...] of the top level, in order
    text               the decoded text of every body text part, in order, line ends
                       as "\\n" (parts that are attachments are not included)
    text_parts         [{"path", "content_type", "charset", "decoded_with", "exact",
                       "text"}] for the same parts
    parts              every MIME node: {"path", "content_type", "params",
                       "disposition", "filename", "content_id", "transfer_encoding",
                       "size"} (size: decoded bytes of a leaf, null for a multipart)
    attachments        [{"path", "filename", "content_type", "disposition", "inline",
                       "content_id", "size", "sha256", "saved_as"}] for every leaf
                       that is not body text
    defects            problems noticed while parsing, as text

Paths are IMAP-style section numbers ("1", "2.1"): a single-part message is part "1",
the top of a multipart message is "" and its parts are "1", "2", ... Text is decoded with the declared charset; ISO-2022-JP and Shift_JIS
fall back to their Windows (CP932) forms, which hold the NEC and IBM characters that
Japanese mail often carries, and undecodable bytes become U+FFFD with "exact": false.
File names of attachments may come as RFC 2231 parameters (with continuations) or, as
many Japanese mailers send them, as RFC 2047 encoded words in a quoted string.

--save-attachments DIR writes each attachment's decoded bytes into DIR under its file
name reduced to its last component (or "part-<path>.bin"); names that clash get " (2)",
" (3)", ... before the extension. Nothing is ever written outside DIR.

--get KEY prints one value instead of the whole object: dotted keys with list indexes,
such as "subject", "from.address", "attachments.0.sha256", "text.0". Strings are printed
as they are (no quotes, no newline added), other values as JSON. A missing key exits 3.

Exit status: 0 parsed, 2 the file could not be read or bad arguments, 3 --get found
nothing. Only the Python standard library is used (email with policy.default).
"""

import argparse
import base64
import binascii
import codecs
import email
import email.headerregistry
import email.policy
import email.utils
import hashlib
import json
import os
import re
import sys



class _SafeHeaderRegistry(email.headerregistry.HeaderRegistry):
    """The standard header classes, except that a value they cannot parse (the email
    package raises, for instance, on an RFC 2231 parameter in ISO-2022-JP with NEC
    characters) becomes an unstructured header instead of an exception."""

    def __call__(self, name, value):
        try:
            return super().__call__(name, value)
        except Exception:  # noqa: BLE001 - any parser failure falls back
            pass
        fallback = type("FallbackHeader", (email.headerregistry.UnstructuredHeader,
                                           email.headerregistry.BaseHeader), {})
        try:
            return fallback(name, value)
        except Exception:  # noqa: BLE001
            return _RawHeader(name, value)


class _RawHeader(str):
    """A header value kept verbatim, when even unstructured parsing fails."""

    def __new__(cls, name, value):
        self = super().__new__(cls, value)
        self.name = name
        self.defects = []
        return self

    @property
    def params(self):
        return {}


POLICY = email.policy.default.clone(header_factory=_SafeHeaderRegistry())

# ----------------------------------------------------------------------------- charsets

_CP932_NAMES = {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "csshiftjis",
                "windows-31j", "cp932", "ms932", "x-ms-cp932"}
_JIS_NAMES = {"iso-2022-jp", "iso2022-jp", "iso2022_jp", "csiso2022jp", "iso-2022-jp-1",
              "iso-2022-jp-2", "iso-2022-jp-3", "iso-2022-jp-ms", "jis"}
_EUC_NAMES = {"euc-jp", "eucjp", "x-euc-jp", "eucjp-ms", "cseucpkdfmtjapanese"}


def _jis_to_cp932(data):
    """Re-encodes ISO-2022-JP bytes as CP932, so that the rows that only Windows maps
    (NEC special characters, IBM extensions) decode too. Returns None on bad input."""
    out = bytearray()
    mode = "ascii"
    i = 0
    n = len(data)
    while i < n:
        b = data[i]
        if b == 0x1B:
            seq = data[i + 1:i + 3]
            if seq in (b"(B", b"(J"):
                mode = "ascii"
            elif seq in (b"$@", b"$B"):
                mode = "kanji"
            elif seq == b"(I":
                mode = "kana"
            else:
                return None  # JIS X 0212 / 0213 planes have no CP932 form
            i += 3
            continue
        if b == 0x0E:
            mode = "kana"
            i += 1
            continue
        if b == 0x0F:
            mode = "ascii"
            i += 1
            continue
        if b in (0x0D, 0x0A):
            out.append(b)
            i += 1
            continue
        if mode == "kanji":
            if i + 1 >= n:
                return None
            j1, j2 = b, data[i + 1]
            if not (0x21 <= j1 <= 0x7E and 0x21 <= j2 <= 0x7E):
                return None
            s1 = ((j1 - 0x21) >> 1) + 0x81
            if s1 > 0x9F:
                s1 += 0x40
            if j1 & 1:
                s2 = j2 + 0x1F
                if s2 >= 0x7F:
                    s2 += 1
            else:
                s2 = j2 + 0x7E
            out += bytes((s1, s2))
            i += 2
        elif mode == "kana":
            if not 0x21 <= b <= 0x5F:
                return None
            out.append(b + 0x80)
            i += 1
        else:
            out.append(b)
            i += 1
    return bytes(out)


def _known_codec(name):
    if not re.fullmatch(r"[a-z0-9_.:+-]{1,40}", name):
        return False
    try:
        return getattr(codecs.lookup(name), "_is_text_encoding", True)
    except (LookupError, ValueError):
        return False


def decode_bytes(data, charset, default="us-ascii"):
    """Returns (text, codec used, exact) for `data` in `charset`."""
    label = (charset or "").strip().strip('"').lower() or default
    attempts = []
    if label in _JIS_NAMES:
        attempts = ["iso2022_jp", "jis->cp932", "iso2022_jp_2", "iso2022_jp_ext",
                    "iso2022_jp_3"]
    elif label in _CP932_NAMES:
        attempts = ["cp932", "shift_jis", "shift_jis_2004"]
    elif label in _EUC_NAMES:
        attempts = ["euc_jp", "euc_jis_2004"]
    elif label in ("us-ascii", "ascii", "ansi_x3.4-1968"):
        attempts = ["ascii", "utf-8"]
    elif _known_codec(label):
        attempts = [label]
    else:
        # An unknown charset: the likely ones for this library's mail.
        attempts = ["utf-8", "cp932", "jis->cp932"]
    for codec in attempts:
        try:
            if codec == "jis->cp932":
                if b"\x1b" not in data and label not in _JIS_NAMES:
                    continue
                converted = _jis_to_cp932(data)
                if converted is None:
                    continue
                return converted.decode("cp932"), codec, True
            return data.decode(codec), codec, True
        except (UnicodeError, LookupError, ValueError):
            continue
    first = attempts[0] if attempts[0] != "jis->cp932" else "cp932"
    return data.decode(first, errors="replace"), first, False


# ----------------------------------------------------------------------------- headers

_ENCODED_WORD = re.compile(rb"=\?([^?\s*]+)(?:\*[^?\s]*)?\?([BbQq])\?([^?\s]*)\?=")


def raw_bytes(value):
    """A header value as the parser kept it, back to bytes."""
    if isinstance(value, bytes):
        return value
    return str(value).encode("utf-8", "surrogateescape")


def unfold(data):
    return re.sub(rb"\r?\n(?=[ \t])", b"", data).rstrip(b"\r\n")


def _decode_word(encoding, text):
    if encoding in (b"B", b"b"):
        if not re.fullmatch(rb"[A-Za-z0-9+/]*={0,2}", text):
            return None
        text = text.rstrip(b"=")
        if len(text) % 4 == 1:
            return None
        try:
            return base64.b64decode(text + b"=" * (-len(text) % 4))
        except (binascii.Error, ValueError):
            return None
    text = text.replace(b"_", b" ")
    return re.sub(rb"=([0-9A-Fa-f]{2})", lambda m: bytes((int(m.group(1), 16),)), text)


def decode_header_text(value, defects=None):
    """RFC 2047 decoding that keeps going where the email package gives up: adjacent
    encoded words of one charset are joined before decoding (a character may be split
    between them), white space between encoded words is dropped, and raw 8-bit text is
    decoded as UTF-8 or CP932."""
    data = unfold(raw_bytes(value))
    pieces = []  # (charset or None, bytes)
    pos = 0
    last_was_word = False
    for m in _ENCODED_WORD.finditer(data):
        between = data[pos:m.start()]
        if between and not (last_was_word and between.strip(b" \t") == b""):
            pieces.append((None, between))
        decoded = _decode_word(m.group(2), m.group(3))
        if decoded is None:
            pieces.append((None, m.group(0)))
            if defects is not None:
                defects.append("undecodable encoded word %r" % m.group(0).decode("ascii", "replace"))
            last_was_word = False
        else:
            charset = m.group(1).decode("ascii", "replace").lower()
            if pieces and pieces[-1][0] == charset:
                pieces[-1] = (charset, pieces[-1][1] + decoded)
            else:
                pieces.append((charset, decoded))
            last_was_word = True
        pos = m.end()
    if pos < len(data):
        pieces.append((None, data[pos:]))
    out = []
    for charset, chunk in pieces:
        text, _, exact = decode_bytes(chunk, charset, default="utf-8")
        if not exact and defects is not None:
            defects.append("header text not decodable as %s" % (charset or "utf-8"))
        out.append(text)
    return "".join(out)


def header_raw(msg, name):
    """The first raw value of header `name`, or None."""
    for key, value in msg.raw_items():
        if key.lower() == name.lower():
            return raw_bytes(value)
    return None


def addresses(msg, name, defects):
    result = []
    for key, value in msg.raw_items():
        if key.lower() != name.lower():
            continue
        text = unfold(raw_bytes(value)).decode("utf-8", "surrogateescape")
        try:
            pairs = email.utils.getaddresses([text])
        except Exception as error:  # noqa: BLE001 - any parser failure is a defect
            defects.append("%s: %s" % (name, error))
            continue
        for display, address in pairs:
            if not display and not address:
                continue
            result.append({
                "name": decode_header_text(display.encode("utf-8", "surrogateescape"), defects),
                "address": address.encode("utf-8", "surrogateescape").decode("utf-8", "replace"),
            })
    return result


_PARAM = re.compile(rb"""\s*;\s*([^=\s;]+)\s*=\s*("(?:[^"\\]|\\.)*"|[^;]*)""", re.S)


def parse_params(raw):
    """Splits "type/sub; a=b; c*=utf-8''x" into (value, {name: decoded value}), with
    RFC 2231 continuations and charsets, and RFC 2047 words inside quoted values."""
    data = unfold(raw or b"")
    head, _, rest = data.partition(b";")
    value = head.strip().decode("ascii", "replace").lower()
    pieces = {}  # name -> {index: (extended, bytes)}
    for m in _PARAM.finditer(b";" + rest):
        key = m.group(1).decode("ascii", "replace").lower()
        text = m.group(2).strip()
        if text.startswith(b'"') and text.endswith(b'"') and len(text) >= 2:
            text = re.sub(rb"\\(.)", rb"\1", text[1:-1])
        extended = key.endswith("*")
        key = key.rstrip("*")
        index = 0
        if "*" in key:
            key, _, number = key.partition("*")
            index = int(number) if number.isdigit() else 0
        pieces.setdefault(key, {})[index] = (extended, text)
    params = {}
    for key, parts in pieces.items():
        charset = None
        joined = b""
        any_extended = False
        for index in sorted(parts):
            extended, text = parts[index]
            if extended:
                any_extended = True
                if index == sorted(parts)[0] and text.count(b"'") >= 2:
                    charset, _, text = text.split(b"'", 2)
                    charset = charset.decode("ascii", "replace")
                text = re.sub(rb"%([0-9A-Fa-f]{2})", lambda m: bytes((int(m.group(1), 16),)), text)
            joined += text
        if any_extended:
            params[key] = decode_bytes(joined, charset, default="utf-8")[0]
        else:
            params[key] = decode_header_text(joined)
    return value, params


def safe_name(name):
    """The last component of a file name; None when nothing usable is left."""
    if not name:
        return None
    name = re.split(r"[/\\]", name)[-1]
    name = "".join(c for c in name if c >= " " and c != "\x7f").strip()
    if name in ("", ".", ".."):
        return None
    return name


# ----------------------------------------------------------------------------- parts

# The line end of the message being parsed, for enclosed messages written out again.
_LINESEP = ["\r\n"]


def part_bytes(part, defects, path, data, root):
    """The decoded content of a leaf part."""
    if part.is_multipart() and root:
        # A whole message of type message/*: its content is everything after the
        # header block, byte for byte (a message/partial fragment is no message).
        end = re.search(rb"\r?\n\r?\n", data)
        return data[end.end():] if end else b""
    if part.is_multipart():
        # message/rfc822 and message/partial come parsed; they are written out again
        # with their original header text and line ends.
        inner = part.get_payload()
        sub = inner[0] if isinstance(inner, list) and inner else None
        if sub is None:
            return b""
        try:
            return sub.as_bytes(policy=POLICY.clone(refold_source="none", linesep=_LINESEP[0]))
        except Exception as error:  # noqa: BLE001
            defects.append("%s: cannot serialise enclosed message: %s" % (path, error))
            return b""
    try:
        data = part.get_payload(decode=True)
    except Exception as error:  # noqa: BLE001
        defects.append("%s: cannot decode content: %s" % (path, error))
        data = None
    if data is None:
        payload = part.get_payload()
        data = payload.encode("utf-8", "surrogateescape") if isinstance(payload, str) else b""
    return data


def walk(part, path, out, defects, data, root=False):
    ctype_raw = header_raw(part, "content-type")
    ctype, params = parse_params(ctype_raw) if ctype_raw else ("text/plain", {})
    if "/" not in ctype:
        if ctype_raw:
            defects.append("%s: malformed Content-Type %r" % (path, ctype))
        ctype = "text/plain"
    disp_raw = header_raw(part, "content-disposition")
    disposition, disp_params = parse_params(disp_raw) if disp_raw else (None, {})
    cte = header_raw(part, "content-transfer-encoding")
    cte = cte.strip().decode("ascii", "replace").lower() if cte else None
    cid = header_raw(part, "content-id")
    cid = unfold(cid).strip().decode("ascii", "replace") if cid else None
    filename = disp_params.get("filename") or params.get("name")
    node = {
        "path": path,
        "content_type": ctype,
        "params": params,
        "disposition": disposition,
        "filename": filename,
        "content_id": cid,
        "transfer_encoding": cte,
        "size": None,
    }
    out["parts"].append(node)
    if ctype.startswith("multipart/"):
        children = part.get_payload()
        if not isinstance(children, list):
            defects.append("%s: multipart without parts" % (path or "top"))
            children = []
        for i, child in enumerate(children, 1):
            walk(child, "%s.%d" % (path, i) if path else str(i), out, defects, data)
        return
    data = part_bytes(part, defects, path, data, root)
    node["size"] = len(data)
    is_text = ctype.startswith("text/")
    if is_text and disposition != "attachment" and not filename:
        text, used, exact = decode_bytes(data, params.get("charset"))
        text = text.replace("\r\n", "\n")
        out["text"].append(text)
        out["text_parts"].append({"path": path, "content_type": ctype,
                                  "charset": params.get("charset"), "decoded_with": used,
                                  "exact": exact, "text": text})
        if not exact:
            defects.append("%s: text not decodable as %s" % (path, params.get("charset")))
        return
    out["attachments"].append({
        "path": path,
        "filename": filename,
        "content_type": ctype,
        "disposition": disposition,
        "inline": disposition == "inline" or (disposition is None and cid is not None),
        "content_id": cid,
        "size": len(data),
        "sha256": hashlib.sha256(data).hexdigest(),
        "saved_as": None,
        "_data": data,
    })


def save_attachments(attachments, folder):
    os.makedirs(folder, exist_ok=True)
    taken = set(os.listdir(folder))
    for item in attachments:
        name = safe_name(item["filename"]) or "part-%s.bin" % item["path"]
        stem, ext = os.path.splitext(name)
        candidate, k = name, 1
        while candidate in taken:
            k += 1
            candidate = "%s (%d)%s" % (stem, k, ext)
        taken.add(candidate)
        target = os.path.join(folder, candidate)
        with open(target, "xb") as f:
            f.write(item["_data"])
        item["saved_as"] = target


def parse(data, save_dir=None):
    defects = []
    _LINESEP[0] = "\r\n" if b"\r\n" in data else "\n"
    msg = email.message_from_bytes(data, policy=POLICY)
    out = {"parts": [], "text": [], "text_parts": [], "attachments": []}
    headers = [[key, unfold(raw_bytes(value)).decode("utf-8", "replace")]
               for key, value in msg.raw_items()]

    def plain(name):
        raw = header_raw(msg, name)
        return unfold(raw).strip().decode("utf-8", "replace") if raw is not None else None

    subject = header_raw(msg, "subject")
    froms = addresses(msg, "from", defects)
    # IMAP numbering: a single-part message is part "1"; a multipart one is "" (its
    # whole text) with parts "1", "2", ...
    walk(msg, "" if msg.get_content_maintype() == "multipart" else "1", out, defects, data,
         root=True)
    for d in msg.defects:
        defects.append(type(d).__name__)
    for part in msg.walk():
        if part is not msg:
            defects.extend(type(d).__name__ for d in part.defects)
    if save_dir:
        save_attachments(out["attachments"], save_dir)
    for item in out["attachments"]:
        del item["_data"]
    ctype = out["parts"][0]
    return {
        "subject": decode_header_text(subject, defects) if subject is not None else None,
        "from": froms[0] if froms else None,
        "to": addresses(msg, "to", defects),
        "cc": addresses(msg, "cc", defects),
        "reply_to": addresses(msg, "reply-to", defects),
        "date": plain("date"),
        "message_id": plain("message-id"),
        "mime_version": plain("mime-version"),
        "content_type": ctype["content_type"],
        "content_type_params": ctype["params"],
        "headers": headers,
        "text": out["text"],
        "text_parts": out["text_parts"],
        "parts": out["parts"],
        "attachments": out["attachments"],
        "defects": defects,
    }


def lookup(value, key):
    for step in key.split("."):
        if isinstance(value, list):
            if not step.lstrip("-").isdigit() or not -len(value) <= int(step) < len(value):
                raise KeyError(key)
            value = value[int(step)]
        elif isinstance(value, dict) and step in value:
            value = value[step]
        else:
            raise KeyError(key)
    return value


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("message", help="message file, or - for standard input")
    parser.add_argument("--save-attachments", metavar="DIR")
    parser.add_argument("--get", metavar="KEY")
    args = parser.parse_args(argv)
    try:
        if args.message == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(args.message, "rb") as f:
                data = f.read()
    except OSError as error:
        print("mailparse: %s" % error, file=sys.stderr)
        return 2
    result = parse(data, args.save_attachments)
    if args.get:
        try:
            value = lookup(result, args.get)
        except KeyError:
            print("mailparse: no %s" % args.get, file=sys.stderr)
            return 3
        text = value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)
        sys.stdout.buffer.write(text.encode("utf-8"))
        return 0
    sys.stdout.buffer.write(json.dumps(result, ensure_ascii=False, indent=1).encode("utf-8"))
    sys.stdout.buffer.write(b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
