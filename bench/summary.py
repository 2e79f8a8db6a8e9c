#!/usr/bin/env python3
"""Prints one table of ratios from a folder of benchmark results (bench/run.sh).

    bench/summary.py RESULTS_FOLDER

The folder holds transport.json, codec.json and codec_jp.json (Google Benchmark
JSON with repetitions), smtp.txt and smtp_attach.txt (RATIO lines, see
bench/common/BenchCommon.h) and load.txt. Every ratio is "above 1: Korvel is
faster" (throughput Korvel / yardstick, or time yardstick / Korvel), given as the
median over the repetitions or rounds with the lowest and highest beside it.
Exit status 1 when a row misses its target.
"""
import json
import os
import statistics
import sys

# (label, korvel benchmark, yardstick benchmark, target)
CODEC_ROWS = [
    ("Base64 encode, one line / EVP_EncodeBlock", "Base64Encode/korvel", "Base64Encode/openssl", 1.0),
    ("Base64 decode, one line / EVP_DecodeBlock", "Base64Decode/korvel", "Base64Decode/openssl", 1.0),
    ("Base64 decode, 76-char lines / EVP_DecodeBlock per line",
     "Base64DecodeLines/korvel", "Base64DecodeLines/openssl-block-per-line", 1.0),
    ("Base64 decode, 76-char lines / EVP_DecodeUpdate",
     "Base64DecodeLines/korvel", "Base64DecodeLines/openssl", None),
    ("QP encode / GMime encode_step", "QuotedPrintableEncode/korvel", "QuotedPrintableEncode/gmime", 1.0),
    ("QP decode / GMime decode_step", "QuotedPrintableDecode/korvel", "QuotedPrintableDecode/gmime", 2.0),
    ("MD5 / OpenSSL MD5()", "Md5/korvel", "Md5/openssl", 0.8),
]
CODEC_INPUTS = ["japanese", "random"]
CODEC_JP_ROWS = [
    ("SJIS -> ISO-2022-JP / iconv", "sjis_to_jis/korvel", "sjis_to_jis/iconv", 10.0),
    ("SJIS -> ISO-2022-JP, 1000-byte calls / iconv", "sjis_to_jis/korvel_chunked_1000",
     "sjis_to_jis/iconv", None),
    ("ISO-2022-JP -> SJIS / iconv", "jis_to_sjis/korvel", "jis_to_sjis/iconv", 2.0),
    ("UTF-8 -> ISO-2022-JP / iconv", "utf8_to_jis/korvel", "utf8_to_jis/iconv", None),
    ("ISO-2022-JP -> UTF-8 / iconv", "jis_to_utf8/korvel", "jis_to_utf8/iconv", None),
]
TRANSPORT_ROWS = [
    ("ReceiveMsg, 70-byte lines", "BM_ReceiveMsg_Lines"),
    ("RecvLine, 70-byte lines", "BM_RecvLine_Lines"),
    ("RecvUpTo, one 256 MiB block", "BM_RecvUpTo_Block"),
]
TRANSPORT_TARGET = 0.9
# Targets of the end-to-end rows (time yardstick / korvel), by the start of the row text.
SMTP_TARGETS = {
    "many: curl, one process for all": None,
    "many: curl, one process per message": 2.0,
    "large: curl": 1.0,
    "korvel, a process of its own vs curl": 1 / 1.2,
    # bench/postfix: whole processes against the real Postfix.
    "many, bare loopback": 1.0,
    "many, delayed": 2.0,
    "attach: 20 MiB attachment vs curl -T, peak RSS": 1 / 1.2,
    "attach: 20 MiB attachment vs curl -T": 1 / 0.9,
    "attach: 20 MiB attachment over SMTPS vs curl -T, peak RSS": None,
    "attach: 20 MiB attachment over SMTPS vs curl -T": 1.0,
    "noop": 1.0,
}


def load_iterations(path):
    """Per-repetition rows of a Google Benchmark JSON file: name -> [row, ...]."""
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        for suffix in ("/manual_time",):
            name = name.replace(suffix, "")
        name = name.split("/min_time:")[0]
        rows.setdefault(name, []).append(b)
    return rows


def spread(values):
    return statistics.median(values), min(values), max(values)


rows_out = []
missed = False


def row(area, label, values, target, note=""):
    global missed
    if not values:
        return
    median, low, high = spread(values)
    mark = ""
    if target is not None:
        ok = median >= target
        missed |= not ok
        mark = f">= {target:.2f}" + ("" if ok else " MISSED")
    rows_out.append((area, label, f"{median:.2f}", f"{low:.2f}-{high:.2f}", str(len(values)), mark, note))


def paired_rates(rates, ours, peer):
    a = [r["bytes_per_second"] for r in rates.get(ours, [])]
    b = [r["bytes_per_second"] for r in rates.get(peer, [])]
    return [x / y for x, y in zip(a, b)]


def main():
    global missed
    folder = sys.argv[1]
    transport = load_iterations(os.path.join(folder, "transport.json"))
    for label, name in TRANSPORT_ROWS:
        runs = transport.get(name, [])
        row("transport", label + " / plain recv loop, same 128 KiB buffer (throughput)",
            [r["ratio"] for r in runs], TRANSPORT_TARGET)
        row("transport", label + " / plain recv loop (processor time)",
            [r["cpu_ratio"] for r in runs], None, "diagnostic")
    codec = load_iterations(os.path.join(folder, "codec.json"))
    for label, ours, peer, target in CODEC_ROWS:
        for inp in CODEC_INPUTS:
            row("codec", f"{label} ({inp})", paired_rates(codec, f"{ours}/{inp}", f"{peer}/{inp}"), target)
    codec_jp = load_iterations(os.path.join(folder, "codec_jp.json"))
    for label, ours, peer, target in CODEC_JP_ROWS:
        row("codec_jp", label, paired_rates(codec_jp, ours, peer), target)
    for name in ("smtp", "smtp_attach", "postfix"):
        path = os.path.join(folder, name + ".txt")
        if not os.path.exists(path):
            continue
        with open(path) as f:
            for line in f:
                if not line.startswith("RATIO|"):
                    continue
                _, area, label, korvel_s, peer_s, median, low, high, runs = line.strip().split("|")
                target = next((t for k, t in SMTP_TARGETS.items() if label.startswith(k)), None)
                mark = ""
                if target is not None:
                    ok = float(median) >= target
                    missed |= not ok
                    mark = f">= {target:.2f}" + ("" if ok else " MISSED")
                rows_out.append((area, label, f"{float(median):.2f}", f"{float(low):.2f}-{float(high):.2f}",
                                 runs, mark, f"korvel {korvel_s} s, peer {peer_s} s"))
    print("| area | ratio (above 1: Korvel faster) | median | lowest-highest | runs | target | note |")
    print("|---|---|---:|---:|---:|---|---|")
    for r in rows_out:
        print("| " + " | ".join(r) + " |")
    load = os.path.join(folder, "load.txt")
    if os.path.exists(load):
        print()
        with open(load) as f:
            sys.stdout.write(f.read())
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
