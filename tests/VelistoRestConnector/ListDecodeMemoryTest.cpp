// A long list answer is decoded without its whole parsed document in
// memory: that document took about ten times the answer's size beside the
// records. The program's allocations are counted (live bytes and their
// peak), so the bound holds whatever the machine's allocator does.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <limits>
#include <string>

#include "CountedAllocations.h"
#include "VelistoRestConnector/dto/CallHistoryDTOs.h"
#include "VelistoRestConnector/dto/ListStreamDecoder.h"
#include "VelistoRestConnector/dto/RecordCoding.h"

using countedallocations::liveBytes;
using countedallocations::peakBytes;

namespace {

using velisto::CallHistoryResponseDTO;

// `count` entries of the history's shape, each of its own partner.
std::string historyAnswer(int count) {
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) body += ',';
        const std::string n = std::to_string(40000 + i);
        body += R"({"callerHistoryID":)" + std::to_string(i) + R"(,"date":"2026-03-01T10:00:00","duration":42,)"
                R"("enumCall":false,"invisible":false,"jabberID":"partner)" + n + R"(@chat.example",)"
                R"("jabberName":"Partner )" + n + R"(","name":"Partner )" + n + R"(","number":")" + n + R"(",)"
                R"("privateCall":false,"read":true,"status":"Incoming_Received","transferFrom":"","transferTo":""})";
    }
    return body + "]";
}

TEST(ListDecodeMemory, ALongListPeaksAtItsRecordsAndNotAtAParsedDocumentBesideThem) {
    constexpr int kEntries = 10000;
    const std::string body = historyAnswer(kEntries);
    // One bad entry in the middle: it is still left out, and the rest kept.
    const std::string withBad =
        body.substr(0, body.size() - 1) + R"(,{"callerHistoryID":1,"duration":1e300}])";

    const long long before = liveBytes.load();
    peakBytes.store(before);
    velisto::SkippedEntries skipped;
    auto decoded = velisto::decodeList<CallHistoryResponseDTO>(withBad, &skipped);
    const long long peak = peakBytes.load() - before;
    ASSERT_TRUE(decoded) << decoded.error().description();
    const long long records = liveBytes.load() - before;
    ASSERT_EQ(decoded.value().size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(decoded.value().back().number, "49999");
    EXPECT_EQ(skipped.skipped, 1u);
    EXPECT_EQ(skipped.total, static_cast<std::size_t>(kEntries + 1));

    const long long storage = static_cast<long long>(decoded.value().capacity() * sizeof(CallHistoryResponseDTO));
    std::cerr << "answer " << withBad.size() << " bytes, records " << records << " (their storage " << storage
              << "), peak while decoding " << peak << "\n";
    // The records' storage is taken once for the entries the body holds:
    // grown by doubling, its last move held the old and the new block at
    // once (1.6 times the records here) and it kept 6 384 unused slots.
    EXPECT_LE(decoded.value().capacity(), decoded.value().size() + skipped.skipped);
    EXPECT_LE(peak, records + static_cast<long long>(withBad.size()) / 8)
        << "the decode held more than its records: a parsed document or a second block of records beside them";
}

// Texts holding the list's own punctuation (commas, brackets, escaped quotes
// and backslashes) do not count as entries: the room taken is the entries'.
// A body that is no list, or an empty one, takes none.
TEST(ListDecodeMemory, TheRoomTakenIsTheEntriesOfTheListWhateverItsTextsHold) {
    const std::string tricky = R"(a,b],{\"c\\\",[d}\\)";
    std::string body = " [\n";
    for (int i = 0; i < 50; ++i) {
        if (i > 0) body += " ,\n ";
        body += R"({"callerHistoryID":)" + std::to_string(i) + R"(,"date":"2026-03-01T10:00:00","duration":42,)"
                R"("enumCall":false,"invisible":false,"jabberID":"x@chat.example","jabberName":")" + tricky +
                R"(","name":")" + tricky + R"(","number":"1","privateCall":false,"read":true,)"
                R"("status":"Incoming_Received","transferFrom":"","transferTo":"","extra":[1,2,{"k":[3,4]}]})";
    }
    body += "]";
    const auto decoded = velisto::decodeList<CallHistoryResponseDTO>(body, nullptr);
    ASSERT_TRUE(decoded) << decoded.error().description();
    ASSERT_EQ(decoded.value().size(), 50u);
    EXPECT_EQ(decoded.value().front().name, R"(a,b],{"c\",[d}\)");
    EXPECT_EQ(decoded.value().capacity(), 50u);

    for (const char* empty : {"[]", " [ ] ", "{}", "\"[1,2]\"", ""}) {
        const auto none = velisto::decodeList<CallHistoryResponseDTO>(empty, nullptr);
        if (none) {
            EXPECT_EQ(none.value().capacity(), 0u) << empty;
        }
    }

    // Many tiny entries, none of them a record: the room is bounded by the
    // body's size, not by its count of entries times a record's size.
    std::string tiny = "[";
    for (int i = 0; i < 200000; ++i) tiny += i ? ",0" : "0";
    tiny += "]";
    const long long before = liveBytes.load();
    peakBytes.store(before);
    EXPECT_FALSE(velisto::decodeList<CallHistoryResponseDTO>(tiny, nullptr));
    EXPECT_LE(peakBytes.load() - before, 3 * static_cast<long long>(tiny.size()));
}

// A body decoded as it arrives sizes its records' room by its announced
// length and its first entries, for the share of them that decoded: a body
// that announces a large length and starts with entries that fail gets no
// room, one whose entries mostly fail gets room for the ones that decode,
// and a length past any memory is taken as a bound, not multiplied.
TEST(ListDecodeMemory, TheRoomAStreamedListTakesIsForTheEntriesThatDecode) {
    const std::string good = historyAnswer(1).substr(1, historyAnswer(1).size() - 2);
    const std::string bad = R"({"callerHistoryID":"not a number","duration":1,"name":"padding padding padding"})";
    struct Case {
        const char* name;
        std::size_t announced;  // 0: the body's own length
        int goodEvery;          // one good entry in this many; 0: none
    };
    for (const Case c : {Case{"all fail, announced large", std::size_t{16} << 20, 0},
                         Case{"one in eight decodes", 0, 8},
                         Case{"all fail, announced past any memory", std::numeric_limits<std::size_t>::max(), 0}}) {
        SCOPED_TRACE(c.name);
        std::string body = "[";
        int goods = 0;
        for (int i = 0; i < 4000; ++i) {
            if (i > 0) body += ',';
            const bool isGood = c.goodEvery > 0 && i % c.goodEvery == 0;
            goods += isGood ? 1 : 0;
            body += isGood ? good : bad;
        }
        body += "]";
        const long long before = liveBytes.load();
        peakBytes.store(before);
        {
            velisto::ListStreamDecoder<CallHistoryResponseDTO> decoder;
            decoder.expectBytes(c.announced ? c.announced : body.size());
            decoder.feed(body);
            auto decoded = decoder.finish();
            if (goods == 0) {
                EXPECT_FALSE(decoded) << "none of the entries is a record";
            } else {
                ASSERT_TRUE(decoded) << decoded.error().description();
                EXPECT_EQ(decoded.value().size(), static_cast<std::size_t>(goods));
                EXPECT_LE(decoded.value().capacity(), static_cast<std::size_t>(goods) * 11 / 10 + 16)
                    << "room was taken for the entries that failed";
            }
        }
        // Beside the body (counted before) the decode holds one entry's text
        // and the records that decoded.
        const long long records = static_cast<long long>(goods * 11 / 10 + 16) * sizeof(CallHistoryResponseDTO);
        EXPECT_LE(peakBytes.load() - before, records + static_cast<long long>(body.size()) / 2);
    }
}

// A long list of objects inside an entry, or around the answer's list: each
// object ended by the reader once searched the objects before it, which took
// minutes at this length; read in one pass it takes well under a second. The
// bound is far above the one-pass time.
TEST(ListDecodeMemory, LongListsInsideAnEntryOrAroundTheListAreReadInOnePass) {
    constexpr int kObjects = 200000;
    std::string objects;
    for (int i = 0; i < kObjects; ++i) objects += i ? ",{}" : "{}";
    const std::string entry = historyAnswer(1);
    const std::string inside = entry.substr(0, entry.size() - 2) + R"(,"extra":[)" + objects + "]}]";
    const std::string around = R"({"items":[)" + objects + "]}";

    const auto start = std::chrono::steady_clock::now();
    const auto one = velisto::decodeList<CallHistoryResponseDTO>(inside, nullptr);
    const auto wrapped = velisto::decodeList<CallHistoryResponseDTO>(around, nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(one) << one.error().description();
    ASSERT_EQ(one.value().size(), 1u);
    EXPECT_EQ(one.value().front().number, "40000");
    ASSERT_FALSE(wrapped);
    EXPECT_NE(wrapped.error().description().find("found an object"), std::string::npos)
        << wrapped.error().description();
    EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
