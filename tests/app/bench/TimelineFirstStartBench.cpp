// The first start's timeline path: both list caches read from their files
// (100 calls, 100 voicemails) and the timelines built with 500 in-memory
// conversations, beside a plain JSON parse of the same two files.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PeerRatioReporter.h"
#include "TimelineConversations.h"
#include "app/Models/CallItem.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "framework/Contacts/QVCacheManager.h"
#include "testsupport/TempDir.h"

namespace timeline_first_start_bench {

namespace {

// Two timings share one data set, which firstStartData() builds on its first call and keeps until
// the process ends. One QVCacheManager writes the two list caches into a temporary folder. The
// timeline benchmark then reads them back through new managers, while the raw benchmark parses the
// same files as plain JSON. The conversations stay in memory and go into each round unchanged.
// run() pairs the two benchmarks by name, with the raw parse as the peer to compare against.
struct FirstStartData {
    std::unique_ptr<testsupport::TempDir> folder;
    std::vector<app::TimelineConversationRef> conversations;
    std::vector<std::filesystem::path> files;

    // The lambda holds its own copy of the path, so the options do not point back into this
    // object, which is moved around while the data is built. The folder itself must still exist
    // whenever a manager made from them reads or writes.
    framework::QVCacheManager::Options options() const {
        framework::QVCacheManager::Options made;
        made.container = [dir = folder->path()]() -> std::optional<std::filesystem::path> { return dir; };
        made.now = [] { return std::chrono::system_clock::now(); };
        return made;
    }
};

FirstStartData& firstStartData() {
    static FirstStartData data = [] {
        FirstStartData made;
        auto created = testsupport::TempDir::create("bench");
        if (!created) std::abort();
        made.folder = std::make_unique<testsupport::TempDir>(std::move(*created));
        framework::QVCacheManager writer(made.options());
        std::vector<app::CallItem::Ptr> calls;
        std::vector<app::QVVoiceMail::Ptr> voicemails;
        const auto now = std::chrono::system_clock::now();
        for (int index = 0; index < 100; ++index) {
            // A hundred calls fall on 40 numbers, 0301000 to 0301039: indexes 0, 40 and 80 share
            // 0301000. The first 20 numbers get three calls each and the other 20 get two, so the
            // timelines have entries to group.
            const std::string number = "030" + std::to_string(1000 + index % 40);
            calls.push_back(std::make_shared<app::CallItem>(
                std::to_string(index), app::CallItem::Status::missed, "Caller " + std::to_string(index % 40), 0,
                number, now - std::chrono::minutes(index), std::nullopt, std::nullopt, false, false, false, number));
            auto voicemail = std::make_shared<app::QVVoiceMail>();
            voicemail->id = index;
            voicemail->callerName = "Caller " + std::to_string(index % 40);
            voicemail->callerNumber = number;
            voicemail->time = now - std::chrono::hours(index);
            voicemails.push_back(voicemail);
        }
        (void)writer.cache<app::CallItem>(calls);
        (void)writer.cache<app::QVVoiceMail>(voicemails);
        for (const auto* key : {"anrufArray", "voicemailArray"}) {
            if (auto file = writer.cacheFileURL(key)) made.files.push_back(*file);
        }
        for (int index = 0; index < 500; ++index) {
            made.conversations.push_back(apptest::conversationWith("user" + std::to_string(index) + "@pbx", 3));
        }
        // Each conversation resolves its contact once, as a running chat service has.
        for (const auto& conversation : made.conversations) app::conversationContact(*conversation);
        return made;
    }();
    return data;
}

void BM_FirstStartTimelines(benchmark::State& state) {
    auto& data = firstStartData();
    for (auto _ : state) {
        // A new manager each round, so the reads cannot lean on what an earlier manager object
        // holds.
        framework::QVCacheManager reader(data.options());
        auto calls = reader.getCache<app::CallItem>();
        auto voicemails = reader.getCache<app::QVVoiceMail>();
        if (!calls || !voicemails) {
            // Without both lists the round would time less work than it claims. The error marks
            // the result as unusable, and the return is needed because SkipWithError does not
            // leave the loop itself.
            state.SkipWithError("cache files not readable");
            return;
        }
        auto timelines = app::PersonalTimelineCache::assignEntriesToTimelines(
            calls.value().content, voicemails.value().content, data.conversations, true, {});
        benchmark::DoNotOptimize(timelines);
    }
}
BENCHMARK(BM_FirstStartTimelines)->Unit(benchmark::kMillisecond);

void BM_RawParseOfBothFiles(benchmark::State& state) {
    auto& data = firstStartData();
    for (auto _ : state) {
        for (const auto& file : data.files) {
            std::ifstream in(file, std::ios::binary);
            std::stringstream text;
            // The file is read inside the measured loop, as in the timeline benchmark, so both
            // sides pay for disk access.
            text << in.rdbuf();
            auto parsed = nlohmann::json::parse(text.str());
            benchmark::DoNotOptimize(parsed);
        }
    }
}
BENCHMARK(BM_RawParseOfBothFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int run(int argc, char** argv) {
    return apptest::runBesidePeers(argc, argv,
                                   {{"first start's timelines", "BM_FirstStartTimelines", "BM_RawParseOfBothFiles"}});
}

}  // namespace timeline_first_start_bench
