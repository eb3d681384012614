#pragma once
// A console reporter for the benchmarks that run the program's code and a
// peer sharing none of it in one run: after the usual table it prints, for
// each pair, both times per iteration and ours over the peer's as a ratio.
// A benchmark run with repetitions is read at its median. A pair with a
// missing or failed side says so instead of printing a ratio. Where both
// sides of a pair report the heap their screen holds (the "screenMiB"
// counter, and "freshScreenMiB" for the screen as first shown), those
// ratios follow too.
//
//   int main(int argc, char** argv) {
//       ...
//       apptest::runBesidePeers(argc, argv, {{"list opened", "BM_OursOpen", "BM_PlainOpen"}});
//   }

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

struct PeerPair {
    std::string what;  // the step both measure, as the line reads
    std::string ours;  // benchmark names as the table shows them (with arguments, e.g. "BM_X/9000")
    std::string peer;
};

class PeerRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit PeerRatioReporter(std::vector<PeerPair> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const std::string name = run.run_name.str();
            if (run.error_occurred) {
                failed_.insert(name);
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median) fromMedian_.insert(name);
            if (median || (run.run_type == Run::RT_Iteration && !fromMedian_.count(name))) {
                times_[name] = {run.GetAdjustedRealTime(), benchmark::GetTimeUnitString(run.time_unit)};
                const auto heap = run.counters.find("screenMiB");
                if (heap != run.counters.end()) screenMiB_[name] = heap->second.value;
                const auto fresh = run.counters.find("freshScreenMiB");
                if (fresh != run.counters.end()) freshScreenMiB_[name] = fresh->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (pairs_.empty()) return;
        std::printf("\nbeside the peer (time per iteration, ours / peer):\n");
        for (const auto& pair : pairs_) {
            const auto ours = times_.find(pair.ours);
            const auto peer = times_.find(pair.peer);
            if (ours == times_.end() || peer == times_.end()) {
                const bool ran = !failed_.count(pair.ours) && !failed_.count(pair.peer);
                std::printf("  %-40s no ratio: %s did not %s\n", pair.what.c_str(),
                            (ours == times_.end() ? pair.ours : pair.peer).c_str(), ran ? "run" : "finish");
                continue;
            }
            if (peer->second.first <= 0) {
                std::printf("  %-40s no ratio: the peer took no measurable time\n", pair.what.c_str());
                continue;
            }
            std::printf("  %-40s ours %10.3f %s, peer %10.3f %s, %6.2f x\n", pair.what.c_str(), ours->second.first,
                        ours->second.second, peer->second.first, peer->second.second,
                        ours->second.first / peer->second.first);
        }
        printHeap(screenMiB_, "heap the screen holds beside the peer's (MiB, ours / peer):");
        printHeap(freshScreenMiB_, "heap the screen holds as first shown, beside the peer's (MiB, ours / peer):");
    }

    bool anyFailed() const { return !failed_.empty(); }

private:
    void printHeap(const std::map<std::string, double>& heaps, const char* title) const {
        bool heading = false;
        for (const auto& pair : pairs_) {
            const auto ours = heaps.find(pair.ours);
            const auto peer = heaps.find(pair.peer);
            if (ours == heaps.end() || peer == heaps.end()) continue;
            if (!heading) std::printf("\n%s\n", title);
            heading = true;
            if (peer->second <= 0) {
                std::printf("  %-40s no ratio: the peer held no measurable heap\n", pair.what.c_str());
                continue;
            }
            std::printf("  %-40s ours %10.2f MiB, peer %10.2f MiB, %6.2f x\n", pair.what.c_str(), ours->second,
                        peer->second, ours->second / peer->second);
        }
    }

    std::vector<PeerPair> pairs_;
    std::map<std::string, std::pair<double, const char*>> times_;
    std::map<std::string, double> screenMiB_;
    std::map<std::string, double> freshScreenMiB_;
    std::set<std::string> fromMedian_;
    std::set<std::string> failed_;
};

// Runs the registered benchmarks with the ratios of `pairs` after the table;
// status 1 for an unknown argument or a failed benchmark.
inline int runBesidePeers(int argc, char** argv, std::vector<PeerPair> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PeerRatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.anyFailed() ? 1 : 0;
}

}  // namespace apptest
