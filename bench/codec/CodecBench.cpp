// Throughput of the library's Base64, quoted-printable and MD5 routines beside
// the nearest well-kept peers, on the same generated input in one binary:
// 32 MiB of Japanese-like Shift-JIS text with CR LF lines and 64 MiB of random
// bytes. Names are <work>/<implementation>/<input>; bench/codec/ratios.py turns
// a JSON run into the ratios of bench/README.md.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/CUtil.h"
#include "codec/Md5.h"
#include "codec/SmtpEncoders.h"

#ifdef KORVEL_BENCH_OPENSSL
#include <openssl/evp.h>
#include <openssl/md5.h>
#endif
#ifdef KORVEL_BENCH_GMIME
#include <gmime/gmime.h>
#endif

namespace {

using Korvel::CUtil;

constexpr size_t kTextBytes = size_t{32} << 20;
constexpr size_t kRandomBytes = size_t{64} << 20;

/// Shift-JIS text as mail bodies have it: lines of 20 to 45 characters, mostly
/// kana and kanji with ASCII words, digits and punctuation among them, CR LF.
std::string MakeJapaneseText() {
    std::mt19937 rng(2024);
    std::string text;
    text.reserve(kTextBytes + 128);
    const auto pick = [&](unsigned lo, unsigned hi) { return lo + rng() % (hi - lo + 1); };
    while (text.size() < kTextBytes) {
        const unsigned chars = pick(20, 45);
        for (unsigned i = 0; i < chars; ++i) {
            const unsigned kind = rng() % 100;
            if (kind < 35) {  // hiragana 82 9F - 82 F1
                text += '\x82';
                text += static_cast<char>(pick(0x9F, 0xF1));
            } else if (kind < 50) {  // katakana 83 40 - 83 96 (no 7F)
                unsigned t = pick(0x40, 0x96);
                t = t == 0x7F ? 0x80 : t;
                text += '\x83';
                text += static_cast<char>(t);
            } else if (kind < 75) {  // level-1 kanji 88 9F - 98 72
                const unsigned lead = pick(0x89, 0x97);
                unsigned t = pick(0x40, 0xFC);
                t = t == 0x7F ? 0x80 : t;
                text += static_cast<char>(lead);
                text += static_cast<char>(t);
            } else if (kind < 80) {  // 、 。 「 」
                static constexpr unsigned kPunct[] = {0x41, 0x42, 0x75, 0x76};
                text += '\x81';
                text += static_cast<char>(kPunct[rng() % 4]);
            } else if (kind < 95) {
                text += static_cast<char>('a' + rng() % 26);
            } else {
                text += static_cast<char>(rng() % 2 == 0 ? ' ' : '0' + rng() % 10);
            }
        }
        text += "\r\n";
    }
    return text;
}

std::string MakeRandomBytes() {
    std::mt19937_64 rng(7);
    std::string bytes(kRandomBytes, '\0');
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    return bytes;
}

const std::string& Input(int which) {
    static const std::string text = MakeJapaneseText();
    static const std::string random = MakeRandomBytes();
    return which == 0 ? text : random;
}
const char* InputName(int which) {
    return which == 0 ? "japanese" : "random";
}

std::string Base64Of(const std::string& data, unsigned long flags) {
    const int n = static_cast<int>(data.size());
    std::string out(static_cast<size_t>(CUtil::Base64EncodeGetRequiredLength(n, flags)), '\0');
    int len = static_cast<int>(out.size());
    CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), n, out.data(), &len,
                        flags);
    out.resize(static_cast<size_t>(len));
    return out;
}

/// The whole wire form of the SMTP engine's quoted-printable encoding: one line
/// per EncodeQuotedPrintable call, CR LF after each.
size_t QuotedPrintableLines(const std::string& data, char* out) {
    const char* in = data.data();
    long left = static_cast<long>(data.size());
    char* o = out;
    while (left > 0) {
        long len = left;
        o += Korvel::EncodeQuotedPrintable(in, o, &len);
        *o++ = '\r';
        *o++ = '\n';
        in += len;
        left -= len;
    }
    return static_cast<size_t>(o - out);
}

const std::string& QuotedPrintableOf(int which) {
    static std::string encoded[2];
    if (encoded[which].empty()) {
        const std::string& data = Input(which);
        encoded[which].resize(data.size() * 4 + 1024);
        encoded[which].resize(QuotedPrintableLines(data, encoded[which].data()));
    }
    return encoded[which];
}

const std::string& Base64TextOf(int which, bool lines) {
    static std::string encoded[2][2];
    std::string& slot = encoded[which][lines ? 1 : 0];
    if (slot.empty()) {
        slot = Base64Of(Input(which), lines ? 0 : CUtil::kBase64NoLineBreaks);
    }
    return slot;
}

void Bytes(benchmark::State& state, size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// ---- memcpy: the physical limit ----

void Memcpy(benchmark::State& state, int which) {
    const std::string& data = Input(which);
    std::vector<char> out(data.size());
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), data.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Bytes(state, data.size());
}

// ---- Base64 ----

void Base64EncodeKorvel(benchmark::State& state, int which, unsigned long flags) {
    const std::string& data = Input(which);
    const int n = static_cast<int>(data.size());
    std::vector<char> out(static_cast<size_t>(CUtil::Base64EncodeGetRequiredLength(n, flags)));
    for (auto _ : state) {
        int len = static_cast<int>(out.size());
        CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), n, out.data(),
                            &len, flags);
        benchmark::DoNotOptimize(len);
        benchmark::ClobberMemory();
    }
    Bytes(state, data.size());
}

void Base64DecodeKorvel(benchmark::State& state, int which, bool lines) {
    std::string text = Base64TextOf(which, lines);
    std::vector<char> out(text.size() + 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CUtil::DecodeBase64(text.data(), out.data()));
        benchmark::ClobberMemory();
    }
    Bytes(state, text.size());
}

#ifdef KORVEL_BENCH_OPENSSL
void Base64EncodeOpenSsl(benchmark::State& state, int which) {
    const std::string& data = Input(which);
    std::vector<unsigned char> out(data.size() / 3 * 4 + 8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size())));
        benchmark::ClobberMemory();
    }
    Bytes(state, data.size());
}

void Base64DecodeOpenSsl(benchmark::State& state, int which) {
    const std::string& text = Base64TextOf(which, false);
    std::vector<unsigned char> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    Bytes(state, text.size());
}

/// OpenSSL's streaming decoder, which accepts the 76-character lines of mail.
void Base64DecodeLinesOpenSsl(benchmark::State& state, int which) {
    const std::string& text = Base64TextOf(which, true);
    std::vector<unsigned char> out(text.size());
    for (auto _ : state) {
        EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
        EVP_DecodeInit(context);
        int len = 0;
        int total = 0;
        EVP_DecodeUpdate(context, out.data(), &len,
                         reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size()));
        total += len;
        EVP_DecodeFinal(context, out.data() + total, &len);
        total += len;
        EVP_ENCODE_CTX_free(context);
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    Bytes(state, text.size());
}

/// OpenSSL's fast form on mail's 76-character lines: EVP_DecodeBlock once per
/// line. The lines are found before the timing starts, so the peer is timed on
/// decoding alone (Korvel's rows also find the line breaks).
void Base64DecodeLinesBlockOpenSsl(benchmark::State& state, int which) {
    const std::string& text = Base64TextOf(which, true);
    std::vector<std::pair<size_t, int>> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        end = end == std::string::npos ? text.size() : end;
        if (end > start) {
            lines.emplace_back(start, static_cast<int>(end - start));
        }
        start = end + 1;
    }
    std::vector<unsigned char> out(text.size());
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        unsigned char* o = out.data();
        for (const auto& [start, length] : lines) {
            const int n = EVP_DecodeBlock(o, base + start, length);
            o += n > 0 ? n : 0;
        }
        benchmark::DoNotOptimize(o);
        benchmark::ClobberMemory();
    }
    Bytes(state, text.size());
}

void Md5OpenSsl(benchmark::State& state, int which) {
    const std::string& data = Input(which);
    unsigned char digest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        MD5(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
#pragma GCC diagnostic pop
        benchmark::DoNotOptimize(digest);
    }
    Bytes(state, data.size());
}
#endif

// ---- quoted-printable ----

void QuotedPrintableEncodeKorvel(benchmark::State& state, int which) {
    const std::string& data = Input(which);
    std::vector<char> out(data.size() * 4 + 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuotedPrintableLines(data, out.data()));
        benchmark::ClobberMemory();
    }
    Bytes(state, data.size());
}

void QuotedPrintableDecodeKorvel(benchmark::State& state, int which) {
    std::string text = QuotedPrintableOf(which);
    std::vector<char> out(text.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CUtil::DecodeQuotedPrintable(text.data(), out.data()));
        benchmark::ClobberMemory();
    }
    Bytes(state, text.size());
}

#ifdef KORVEL_BENCH_GMIME
void QuotedPrintableEncodeGMime(benchmark::State& state, int which) {
    const std::string& data = Input(which);
    std::vector<unsigned char> out(data.size() * 4 + 1024);
    for (auto _ : state) {
        int st = -1;
        guint32 save = 0;
        const auto* in = reinterpret_cast<const unsigned char*>(data.data());
        size_t n = g_mime_encoding_quoted_encode_step(in, data.size(), out.data(), &st, &save);
        n += g_mime_encoding_quoted_encode_close(in, 0, out.data() + n, &st, &save);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Bytes(state, data.size());
}

void QuotedPrintableDecodeGMime(benchmark::State& state, int which) {
    const std::string& text = QuotedPrintableOf(which);
    std::vector<unsigned char> out(text.size() + 1);
    for (auto _ : state) {
        int st = 0;
        guint32 save = 0;
        benchmark::DoNotOptimize(
            g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char*>(text.data()),
                                               text.size(), out.data(), &st, &save));
        benchmark::ClobberMemory();
    }
    Bytes(state, text.size());
}
#endif

// ---- MD5 ----

void Md5Korvel(benchmark::State& state, int which) {
    const std::string& data = Input(which);
    unsigned char digest[Korvel::kMd5DigestBytes];
    for (auto _ : state) {
        Korvel::MD5_CTX context;
        Korvel::MD5Init(&context);
        Korvel::MD5Update(&context, reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<unsigned>(data.size()));
        Korvel::MD5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    Bytes(state, data.size());
}

template <typename Fn, typename... Args>
void Register(const std::string& work, const char* implementation, int which, Fn fn, Args... args) {
    const std::string name = work + "/" + implementation + "/" + InputName(which);
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        fn(state, which, args...);
    })->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
    for (int which = 0; which < 2; ++which) {
        Register("Memcpy", "memcpy", which, Memcpy);

        Register("Base64Encode", "korvel", which, Base64EncodeKorvel, CUtil::kBase64NoLineBreaks);
        Register("Base64EncodeLines", "korvel", which, Base64EncodeKorvel, 0UL);
        Register("Base64Decode", "korvel", which, Base64DecodeKorvel, false);
        Register("Base64DecodeLines", "korvel", which, Base64DecodeKorvel, true);
#ifdef KORVEL_BENCH_OPENSSL
        Register("Base64Encode", "openssl", which, Base64EncodeOpenSsl);
        Register("Base64Decode", "openssl", which, Base64DecodeOpenSsl);
        Register("Base64DecodeLines", "openssl", which, Base64DecodeLinesOpenSsl);
        Register("Base64DecodeLines", "openssl-block-per-line", which,
                 Base64DecodeLinesBlockOpenSsl);
#endif

        Register("QuotedPrintableEncode", "korvel", which, QuotedPrintableEncodeKorvel);
        Register("QuotedPrintableDecode", "korvel", which, QuotedPrintableDecodeKorvel);
#ifdef KORVEL_BENCH_GMIME
        Register("QuotedPrintableEncode", "gmime", which, QuotedPrintableEncodeGMime);
        Register("QuotedPrintableDecode", "gmime", which, QuotedPrintableDecodeGMime);
#endif

        Register("Md5", "korvel", which, Md5Korvel);
#ifdef KORVEL_BENCH_OPENSSL
        Register("Md5", "openssl", which, Md5OpenSsl);
#endif
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
