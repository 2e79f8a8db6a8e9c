#!/usr/bin/env python3
"""Turns a JSON run of bench_codec into the table of bench/README.md.

    bench_codec --benchmark_repetitions=5 --benchmark_format=json > run.json
    bench/codec/ratios.py run.json

Each row compares the median throughput of Korvel with the peer on the same
input; a ratio above 1 means Korvel is faster. The MD5 target (within 1.25x of
OpenSSL's time) is a ratio of at least 0.8.
"""
import json
import sys

ROWS = [
    # (label, korvel benchmark, peer benchmark, target ratio)
    ("Base64 encode (one line) vs EVP_EncodeBlock", "Base64Encode/korvel", "Base64Encode/openssl", 1.0),
    ("Base64 encode (76-char lines) vs EVP_EncodeBlock", "Base64EncodeLines/korvel", "Base64Encode/openssl", None),
    ("Base64 decode (one line) vs EVP_DecodeBlock", "Base64Decode/korvel", "Base64Decode/openssl", 1.0),
    ("Base64 decode (76-char lines) vs EVP_DecodeBlock per line", "Base64DecodeLines/korvel", "Base64DecodeLines/openssl-block-per-line", 1.0),
    ("Base64 decode (76-char lines) vs EVP_DecodeUpdate", "Base64DecodeLines/korvel", "Base64DecodeLines/openssl", None),
    ("Base64 decode (76-char lines) vs EVP_DecodeBlock (one line)", "Base64DecodeLines/korvel", "Base64Decode/openssl", None),
    ("QP encode vs g_mime_encoding_quoted_encode_step", "QuotedPrintableEncode/korvel", "QuotedPrintableEncode/gmime", 1.0),
    ("QP decode vs g_mime_encoding_quoted_decode_step", "QuotedPrintableDecode/korvel", "QuotedPrintableDecode/gmime", 2.0),
    ("MD5 vs OpenSSL MD5()", "Md5/korvel", "Md5/openssl", 0.8),
]
INPUTS = ["japanese", "random"]


def medians(path):
    with open(path) as f:
        data = json.load(f)
    rates = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") == "iteration" and any(
            x.get("run_type") == "aggregate" for x in data["benchmarks"]
        ):
            continue
        rates[name] = b["bytes_per_second"]
    return rates


def main():
    rates = medians(sys.argv[1])
    mb = lambda r: f"{r / 1e6:,.0f}"
    print("| work | input | Korvel MB/s | peer MB/s | ratio | target |")
    print("|---|---|---:|---:|---:|---:|")
    failed = False
    for label, ours, peer, target in ROWS:
        for inp in INPUTS:
            a = rates.get(f"{ours}/{inp}")
            b = rates.get(f"{peer}/{inp}")
            if a is None or b is None:
                continue
            ratio = a / b
            mark = ""
            if target is not None:
                mark = f">= {target:g}" + ("" if ratio >= target else " MISSED")
                failed |= ratio < target
            print(f"| {label} | {inp} | {mb(a)} | {mb(b)} | {ratio:.2f} | {mark} |")
    for inp in INPUTS:
        m = rates.get(f"Memcpy/memcpy/{inp}")
        if m:
            print(f"| memcpy (physical limit) | {inp} | | {mb(m)} | | |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
