// Time of the BODYSTRUCTURE scanner (ParseBodyStructure) over responses that a
// hostile or broken server could send, at 200 KB, 800 KB and 3.2 MB: a structure
// that does not read, going on with a literal full of the words "BODYSTRUCTURE (\"",
// each of which a scan that restarts at every occurrence of the word would read to
// the end of the text. The throughput (bytes_per_second) must stay flat as the
// text grows (one pass); bench/README.md records it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "imap4/Imap4BodyStructure.h"

namespace {

/// A structure that does not read (a list left open) whose response goes on
/// with a literal of `size` bytes made of "BODYSTRUCTURE (\"": the scan reads
/// to the end once and fails.
std::string HostileResponse(size_t size) {
    std::string words;
    words.reserve(size + 16);
    while (words.size() < size) {
        words += "BODYSTRUCTURE (\"";
    }
    return "* 1 FETCH (BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5 1) BODY[] {" +
           std::to_string(words.size()) + "}\r\n" + words + ")\r\n";
}

/// The same words inside the literal of a response whose structure reads: the
/// scan must read past the literal by count, whatever it holds.
std::string ReadableAfterLiteral(size_t size) {
    std::string words;
    while (words.size() < size) {
        words += "BODYSTRUCTURE (\"";
    }
    return "* 1 FETCH (BODY[] {" + std::to_string(words.size()) + "}\r\n" + words +
           " BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5 1))\r\n";
}

template <std::string (*Make)(size_t)>
void Scan(benchmark::State& state) {
    const std::string response = Make(static_cast<size_t>(state.range(0)));
    std::vector<Korvel::BodyPart> parts;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Korvel::ParseBodyStructure(response, parts));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(response.size()));
}

BENCHMARK(Scan<HostileResponse>)
    ->Name("structure/hostile_words")
    ->Arg(200'000)
    ->Arg(800'000)
    ->Arg(3'200'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Scan<ReadableAfterLiteral>)
    ->Name("structure/after_a_literal")
    ->Arg(200'000)
    ->Arg(800'000)
    ->Arg(3'200'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
