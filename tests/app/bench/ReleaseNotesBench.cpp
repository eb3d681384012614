// Release notes from a hostile feed: one 1 MiB line without an issue key,
// and one made of key prefixes and digits that never end in a colon, parsed
// into their lines, beside a non-backtracking QRegularExpression search of
// the same pattern over the same text in the same run. A frame is 16 ms;
// the target for the 1 MiB line is 50 ms.

#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QString>

#include <string>

#include "app/ViewController/Settings/View/ReleaseNotesText.h"

namespace release_notes_bench {

namespace {

constexpr std::size_t kMiB = 1u << 20;

const std::string& plainLine() {
    static const std::string line(kMiB, 'a');
    return line;
}

const std::string& prefixLine() {
    static const std::string line = [] {
        std::string text;
        while (text.size() < kMiB) text += "VLAP-1234567890123456789 ";
        return text;
    }();
    return line;
}

void parse(benchmark::State& state, const std::string& line) {
    for (auto _ : state) benchmark::DoNotOptimize(app::ReleaseNotesText::parseReleaseNotes(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void regularExpression(benchmark::State& state, const std::string& line) {
    const QRegularExpression pattern(QStringLiteral("VLAP-\\d+:"), QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromStdString(line);
    for (auto _ : state) benchmark::DoNotOptimize(pattern.match(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void BM_ParsePlainMebibyteLine(benchmark::State& state) { parse(state, plainLine()); }
void BM_ParsePrefixMebibyteLine(benchmark::State& state) { parse(state, prefixLine()); }
void BM_RegularExpressionPlainMebibyteLine(benchmark::State& state) { regularExpression(state, plainLine()); }
void BM_RegularExpressionPrefixMebibyteLine(benchmark::State& state) { regularExpression(state, prefixLine()); }

BENCHMARK(BM_ParsePlainMebibyteLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegularExpressionPlainMebibyteLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePrefixMebibyteLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegularExpressionPrefixMebibyteLine)->Unit(benchmark::kMillisecond);

}  // namespace

int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace release_notes_bench
