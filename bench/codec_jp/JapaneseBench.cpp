// Throughput of the Shift-JIS <-> ISO-2022-JP converters beside glibc iconv and
// memcpy, on 32 MiB of generated Japanese mail text with CR LF lines, and of the
// path UTF-8 engine text takes to ISO-2022-JP (the JIS X 0208 test, CP932, the
// JIS encoder) beside iconv's UTF-8 -> ISO-2022-JP on the same text. Names are
// <direction>/<implementation>; after the run the ratios to iconv and memcpy are
// printed (bench/README.md quotes them).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "codec/Unicode.h"

namespace {

using Korvel::CUtil;

constexpr size_t kTextBytes = size_t{32} << 20;

/// Shift-JIS mail text: lines of about 30 to 40 characters built from runs of
/// hiragana, kanji and katakana (JIS X 0208 characters that ISO-2022-JP carries),
/// Japanese punctuation, and now and then an ASCII word or number; CR LF ends
/// each line.
std::string MakeJapaneseText() {
    std::mt19937 rng(1468);
    const auto pick = [&](unsigned lo, unsigned hi) { return lo + rng() % (hi - lo + 1); };
    const auto trail = [&]() {
        const unsigned t = pick(0x40, 0xFB);
        return static_cast<char>(t >= 0x7F ? t + 1 : t);
    };
    std::string text;
    text.reserve(kTextBytes + 256);
    while (text.size() < kTextBytes) {
        const unsigned lineChars = pick(28, 40);
        unsigned chars = 0;
        while (chars < lineChars) {
            const unsigned kind = rng() % 100;
            const unsigned run = pick(2, 8);
            for (unsigned i = 0; i < run && kind < 88; ++i, ++chars) {
                if (kind < 45) {  // hiragana 82 9F - 82 F1
                    text += '\x82';
                    text += static_cast<char>(pick(0x9F, 0xF1));
                } else if (kind < 75) {  // level-1 kanji, rows 17-46
                    text += static_cast<char>(pick(0x89, 0x97));
                    text += trail();
                } else {  // katakana 83 40 - 83 96
                    const unsigned t = pick(0x40, 0x95);
                    text += '\x83';
                    text += static_cast<char>(t >= 0x7F ? t + 1 : t);
                }
            }
            if (kind >= 88 && kind < 94) {  // 、 。 「 」 ・ ー
                static constexpr unsigned kPunct[] = {0x41, 0x42, 0x75, 0x76, 0x45, 0x5B};
                text += '\x81';
                text += static_cast<char>(kPunct[rng() % 6]);
                ++chars;
            } else if (kind >= 94) {  // an ASCII word or number between spaces
                text += ' ';
                const unsigned letters = pick(2, 9);
                const bool digits = rng() % 3 == 0;
                for (unsigned i = 0; i < letters; ++i) {
                    text += static_cast<char>(digits ? '0' + rng() % 10 : 'a' + rng() % 26);
                }
                text += ' ';
                chars += letters + 2;
            }
        }
        text += "\r\n";
    }
    return text;
}

const std::string& SjisText() {
    static const std::string text = MakeJapaneseText();
    return text;
}

const std::string& JisText() {
    static const std::string text = [] {
        const std::string& sjis = SjisText();
        std::string jis(sjis.size() * 8 + 1, '\0');
        jis.resize(static_cast<size_t>(CUtil::iConvSJIStoJIS(sjis.c_str(), jis.data())));
        return jis;
    }();
    return text;
}

/// One whole-buffer iconv conversion, state reset first.
size_t IconvOnce(iconv_t cd, const std::string& in, std::vector<char>& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) {
        return 0;
    }
    return out.size() - dstLeft;
}

void Iconv(benchmark::State& state, const char* to, const char* from, const std::string& in,
           size_t outFactor) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as (iconv_t)-1.
    const auto failed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    if (cd == failed) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(in.size() * outFactor + 16);
    for (auto _ : state) {
        const size_t n = IconvOnce(cd, in, out);
        if (n == 0) {
            state.SkipWithError("iconv failed on the text");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

/// The same text in UTF-8, as the engines hold it.
const std::string& Utf8Text() {
    static const std::string text = Korvel::Unicode::FromCp932(SjisText());
    return text;
}

/// UTF-8 Japanese to ISO-2022-JP as the SMTP engine sends it: the JIS X 0208 test
/// that chooses ISO-2022-JP, the conversion to CP932, the JIS encoder.
void Utf8ToJisKorvel(benchmark::State& state) {
    const std::string& in = Utf8Text();
    std::string sjis;
    std::vector<char> out(SjisText().size() * 8 + 1);
    for (auto _ : state) {
        if (!Korvel::Unicode::FitsJisX0208(in)) {
            state.SkipWithError("the text does not fit JIS X 0208");
            break;
        }
        sjis.clear();
        Korvel::Unicode::ToCp932(in, sjis);
        benchmark::DoNotOptimize(CUtil::iConvSJIStoJIS(sjis.c_str(), out.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Utf8ToJisIconv(benchmark::State& state) {
    Iconv(state, "ISO-2022-JP", "UTF-8", Utf8Text(), 3);
}

/// Received ISO-2022-JP to the UTF-8 the engines hold, through the receiving
/// path's decoder (the JIS reader, then the CP932 table), as a text part is read.
void JisToUtf8Korvel(benchmark::State& state) {
    const std::string& in = JisText();
    std::string out;
    out.reserve(in.size() * 3);
    Korvel::Unicode::Decoder decoder("ISO-2022-JP");
    for (auto _ : state) {
        out.clear();
        decoder.Convert(in, out);
        decoder.Finish(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void JisToUtf8Iconv(benchmark::State& state) {
    Iconv(state, "UTF-8", "ISO-2022-JP", JisText(), 3);
}

void SjisToJisKorvel(benchmark::State& state) {
    const std::string& in = SjisText();
    std::vector<char> out(in.size() * 8 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CUtil::iConvSJIStoJIS(in.c_str(), out.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

/// The bounded form as the SMTP engine drives it: at most 1000 bytes a call into a
/// 4096-byte buffer, resuming where the previous call stopped.
void SjisToJisKorvelChunked(benchmark::State& state) {
    const std::string& in = SjisText();
    std::vector<char> out(4096);
    for (auto _ : state) {
        long total = 0;
        for (const char* p = in.c_str(); *p != '\0';) {
            long consumed = 0;
            total += CUtil::iConvSJIStoJIS(p, out.data(), &consumed, 1000, Korvel::tkKanaConv);
            p += consumed;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void SjisToJisIconv(benchmark::State& state) {
    Iconv(state, "ISO-2022-JP", "CP932", SjisText(), 4);
}

void JisToSjisKorvel(benchmark::State& state) {
    const std::string& in = JisText();
    std::vector<char> out(in.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CUtil::lConvJIStoSJIS(in.c_str(), out.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void JisToSjisIconv(benchmark::State& state) {
    Iconv(state, "CP932", "ISO-2022-JP", JisText(), 1);
}

void Memcpy(benchmark::State& state, const std::string& in) {
    std::vector<char> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

/// The console report, plus the ratios of each conversion to iconv and memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end() && !run.error_occurred) {
                m_rates[run.benchmark_name()] = rate->second.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratios (same run, MB/s of input):\n");
        Ratio("SJIS->JIS unbounded", "sjis_to_jis/korvel", "sjis_to_jis/iconv",
              "sjis_to_jis/memcpy");
        Ratio("SJIS->JIS bounded 1000", "sjis_to_jis/korvel_chunked_1000", "sjis_to_jis/iconv",
              "sjis_to_jis/memcpy");
        Ratio("JIS->SJIS", "jis_to_sjis/korvel", "jis_to_sjis/iconv", "jis_to_sjis/memcpy");
        Ratio("UTF-8->JIS", "utf8_to_jis/korvel", "utf8_to_jis/iconv", "utf8_to_jis/memcpy");
        Ratio("JIS->UTF-8", "jis_to_utf8/korvel", "jis_to_utf8/iconv", "jis_to_sjis/memcpy");
    }

  private:
    void Ratio(const char* label, const std::string& ours, const std::string& peer,
               const std::string& copy) {
        const double a = Rate(ours);
        const double b = Rate(peer);
        const double c = Rate(copy);
        if (a <= 0 || b <= 0 || c <= 0) {
            return;
        }
        std::printf("  %-24s %8.0f MB/s  iconv %6.0f MB/s  x%.1f   memcpy %6.0f MB/s  %.2f of it\n",
                    label, a / 1e6, b / 1e6, a / b, c / 1e6, a / c);
    }
    /// The rate of one benchmark, or the median of its repetitions.
    double Rate(const std::string& name) const {
        for (const std::string& key : {name, name + "_median"}) {
            const auto it = m_rates.find(key);
            if (it != m_rates.end()) {
                return it->second;
            }
        }
        return 0;
    }
    std::map<std::string, double> m_rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("sjis_to_jis/korvel", SjisToJisKorvel)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sjis_to_jis/korvel_chunked_1000", SjisToJisKorvelChunked)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sjis_to_jis/iconv", SjisToJisIconv)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sjis_to_jis/memcpy", [](benchmark::State& s) {
        Memcpy(s, SjisText());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("jis_to_sjis/korvel", JisToSjisKorvel)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("jis_to_sjis/iconv", JisToSjisIconv)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("jis_to_sjis/memcpy", [](benchmark::State& s) {
        Memcpy(s, JisText());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("jis_to_utf8/korvel", JisToUtf8Korvel)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("jis_to_utf8/iconv", JisToUtf8Iconv)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("utf8_to_jis/korvel", Utf8ToJisKorvel)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("utf8_to_jis/iconv", Utf8ToJisIconv)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("utf8_to_jis/memcpy", [](benchmark::State& s) {
        Memcpy(s, Utf8Text());
    })->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
