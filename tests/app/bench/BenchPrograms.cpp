// Every benchmark program of the app in one unit: see BenchProgram.h. Each
// program's source keeps its own namespace; BENCHMARK registers a benchmark
// only when the running program is the one whose source declares it.
#include "BenchProgram.h"

#include <cstdio>
#include <string_view>

#include <benchmark/benchmark.h>

namespace appbench {
namespace {

::benchmark::internal::Benchmark* enrol(const char* program, ::benchmark::internal::Benchmark* benchmark) {
    // Another program's benchmark is made but never registered, so the
    // calls chained after BENCHMARK(...) still have an object to set.
    if (std::string_view(programName()) != program) return benchmark;
    // The comparison goes through std::string_view, so it matches characters rather than the
    // addresses of two literals. It runs while static objects are initialized, before main, which
    // is why the name has to come from a function that needs nothing set up first.
    return ::benchmark::internal::RegisterBenchmarkInternal(benchmark);
}

}  // namespace
}  // namespace appbench

#undef BENCHMARK
// APP_BENCH_SOURCE is expanded where BENCHMARK is used, not here, so each source included below
// gets the label defined just above it. The macro ends in a pointer expression, which lets a use
// such as BENCHMARK(BM_BubbleListPageDown)->Unit(...) go on setting the object enrol returns.
#define BENCHMARK(...)                     \
    BENCHMARK_PRIVATE_DECLARE(_benchmark_) = \
        ::appbench::enrol(APP_BENCH_SOURCE, new ::benchmark::internal::FunctionBenchmark(#__VA_ARGS__, &__VA_ARGS__))
#undef BENCHMARK_CAPTURE
// The name joins function and case, as in "BM_ConversationHostileBubble/zeroWidth". The lambda
// captures nothing, so the extra arguments must be usable without a capture, as enumerators are;
// they are evaluated anew on each call.
#define BENCHMARK_CAPTURE(func, test_case_name, ...)                                     \
    BENCHMARK_PRIVATE_DECLARE(func) = ::appbench::enrol(                                 \
        APP_BENCH_SOURCE, new ::benchmark::internal::FunctionBenchmark(                  \
                              #func "/" #test_case_name, [](::benchmark::State& st) { func(st, __VA_ARGS__); }))

// The label must equal the name run() tests for the same source. With a mismatch the program would
// still enter that source's run(), but with none of its benchmarks registered.
#define APP_BENCH_SOURCE "app_timeline_bench"
#include "TimelineFirstStartBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_timeline_list_bench"
#include "TimelineListBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_incoming_call_bench"
#include "IncomingCallBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_queue_table_bench"
#include "QueueTableBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_release_notes_bench"
#include "ReleaseNotesBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_bubble_list_bench"
#include "BubbleListBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_history_list_bench"
#include "HistoryListBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_log_viewer_bench"
#include "LogViewerBench.cpp"
#undef APP_BENCH_SOURCE
// Labels follow the executable's name, which can differ from the file and its namespace: this one
// pairs with startup_expose_bench.
#define APP_BENCH_SOURCE "app_startup_bench"
#include "StartupExposeBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_idle_bench"
#include "ProgramIdleBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_contact_list_bench"
#include "ContactListBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_kurzwahl_grid_bench"
#include "KurzwahlGridBench.cpp"
#undef APP_BENCH_SOURCE
#define APP_BENCH_SOURCE "app_picture_grid_bench"
#include "PictureGridBench.cpp"
#undef APP_BENCH_SOURCE

// By now static initialization has already registered the chosen program's benchmarks; this only
// picks whose run() handles the arguments.
int appbench::run(int argc, char** argv) {
    const std::string_view name = programName();
    if (name == "app_timeline_bench") return timeline_first_start_bench::run(argc, argv);
    if (name == "app_timeline_list_bench") return timeline_list_bench::run(argc, argv);
    if (name == "app_incoming_call_bench") return incoming_call_bench::run(argc, argv);
    if (name == "app_queue_table_bench") return queue_table_bench::run(argc, argv);
    if (name == "app_release_notes_bench") return release_notes_bench::run(argc, argv);
    if (name == "app_bubble_list_bench") return bubble_list_bench::run(argc, argv);
    if (name == "app_history_list_bench") return history_list_bench::run(argc, argv);
    if (name == "app_log_viewer_bench") return log_viewer_bench::run(argc, argv);
    if (name == "app_startup_bench") return startup_expose_bench::run(argc, argv);
    if (name == "app_idle_bench") return program_idle_bench::run(argc, argv);
    if (name == "app_contact_list_bench") return contact_list_bench::run(argc, argv);
    if (name == "app_kurzwahl_grid_bench") return kurzwahl_grid_bench::run(argc, argv);
    if (name == "app_picture_grid_bench") return picture_grid_bench::run(argc, argv);
    // A name that gets here matched no label above either, so no benchmark was registered through
    // enrol.
    std::fprintf(stderr, "no benchmark program named %s\n", programName());
    return 2;
}
