// Normalises 10 000 distinct German numbers cold (empty cache) and warm
// (every number cached), beside the phone-number library's own Parse and
// Format of the same numbers in the same run. Targets: cold within 1.5 times
// the raw library, warm at least 10 times faster than it.
//
//   <build>/framework/framework_number_formatter_benchmark

#include <benchmark/benchmark.h>

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/Keychain/QZKeychain.h"
#include "platform/MemoryKeychain.h"

namespace {

constexpr int kNumbers = 10000;

// Cycles through eight prefixes, mixing national numbers with ones that start with 0049 or +49.
// The step of 37 makes the digits after the prefix differ for every i: index 5 gives "0049 30
// 2000185", and the last stays at seven digits with 2369963.
const std::vector<std::string>& numbers() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        const char* areas[] = {"030 ", "040 ", "089 ", "0221 ", "0170 ", "0049 30 ", "+49 40 ", "0911 "};
        for (int i = 0; i < kNumbers; ++i) {
            out.push_back(std::string(areas[i % 8]) + std::to_string(2000000 + i * 37));
        }
        return out;
    }();
    return list;
}

framework::ContactMappingService& index() {
    // Both objects are created once and never freed. The keychain comes first because the service
    // is built on it.
    static auto* keychain = [] {
        framework::QZKeychain::Options options;
        options.store = std::make_shared<platform::MemoryKeychain>();
        options.random = [] { return 1u; };
        options.background = [](std::function<void()>) {};
        return new framework::QZKeychain(options);
    }();
    static auto* contacts = new framework::ContactMappingService(*keychain);
    return *contacts;
}

std::unique_ptr<framework::NumberFormatter> freshFormatter(const std::filesystem::path& file) {
    // A file left by an earlier formatter would make the next one start warm, so it goes before
    // construction.
    std::filesystem::remove(file);
    framework::NumberFormatter::Options options;
    options.cacheFile = file;
    // Asks an index to which nothing has been added, so contact data plays no part in the timing.
    options.isInternal = [](std::string_view n) { return index().isInternal(n); };
    options.usePrettyPrintedNumbers = [] { return false; };
    return std::make_unique<framework::NumberFormatter>(std::move(options));
}

std::filesystem::path cacheFile() {
    // The process number keeps two runs at the same time from sharing a file.
    return std::filesystem::temp_directory_path() / ("calvoria-bench-helperCache-" + std::to_string(::getpid()) + ".vl");
}

void RawLibrary(benchmark::State& state) {
    using i18n::phonenumbers::PhoneNumberUtil;
    // Fetched before the loop, so creating the library's singleton is not timed.
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    for (auto _ : state) {
        for (const auto& text : numbers()) {
            i18n::phonenumbers::PhoneNumber parsed;
            std::string formatted;
            // The region lets numbers without a country code be parsed; those with 0049 or +49
            // name their own.
            if (util.Parse(text, "DE", &parsed) == PhoneNumberUtil::NO_PARSING_ERROR) {
                util.Format(parsed, PhoneNumberUtil::INTERNATIONAL, &formatted);
            }
            benchmark::DoNotOptimize(formatted);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumbers);
}

void Cold(benchmark::State& state) {
    const auto file = cacheFile();
    for (auto _ : state) {
        state.PauseTiming();
        // One pass caches every number, so each iteration needs a new formatter. Its construction
        // is left out of the timing.
        auto formatter = freshFormatter(file);
        state.ResumeTiming();
        for (const auto& text : numbers()) benchmark::DoNotOptimize(formatter->codeInternational(text));
        state.PauseTiming();
        // Destroyed while the timer is stopped, so clean-up is not counted as formatting. The
        // timer must run again before the iteration ends.
        formatter.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * kNumbers);
}

void Warm(benchmark::State& state) {
    const auto file = cacheFile();
    auto formatter = freshFormatter(file);
    // Fills the cache outside the timed loop; without this pass the first iteration would be a
    // cold one.
    for (const auto& text : numbers()) formatter->codeInternational(text);
    for (auto _ : state) {
        for (const auto& text : numbers()) benchmark::DoNotOptimize(formatter->codeInternational(text));
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * kNumbers);
}

BENCHMARK(RawLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(Warm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
