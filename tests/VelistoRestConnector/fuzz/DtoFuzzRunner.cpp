// Runs the fuzz entry point without libFuzzer (any compiler): first every
// file of a corpus folder, then a fixed number of pseudo-random mutations of
// them from a fixed seed, so every run checks the same inputs.
//
//   DtoFuzzRunner <corpus-dir> [iterations] [seed]
//   DtoFuzzRunner --write-corpus <dir>     (writes the seed bodies of every record)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "RecordSchema.h"

// Declared by hand and defined in DtoFuzzTarget.cpp. Both sides need C linkage, or the names would
// not match at link time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using velisto::testing::allRecordSchemas;
using velisto::testing::Json;

// The result needs no check: the target reports a fault by aborting the process, so returning at
// all means the input passed.
void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// Writes two files per schema, a single record and a two-entry list, so that both the record and
// the list decoders have a valid body to start from. Existing files of the same name are
// overwritten.
int writeCorpus(const fs::path& dir) {
    fs::create_directories(dir);
    for (const auto* schema : allRecordSchemas()) {
        std::ofstream(dir / (schema->name + ".json")) << velisto::testing::sampleRecord(*schema, true).dump();
        std::ofstream(dir / (schema->name + ".list.json"))
            << Json::array({velisto::testing::sampleRecord(*schema, false, 5), velisto::testing::zeroRecord(*schema)})
                   .dump();
    }
    return 0;
}

// Fragments for the byte mutations: JSON punctuation, literals, a lone surrogate escape, a byte
// that is never valid UTF-8, and integers at and just past the 64-bit limits. For example,
// 9223372036854775807 is the largest signed value and 18446744073709551616 is one more than the
// largest unsigned one.
std::vector<std::string> dictionary() {
    std::vector<std::string> words{"{",     "}",    "[",    "]",      ",",         ":",   "\"",  "null",
                                   "true",  "false", "0",   "-0",     "1.5",       "1e3", "-1",  "\\u0000",
                                   "\\ud800", "\xFF", "9223372036854775807", "9223372036854775808",
                                   "-9223372036854775809", "18446744073709551616", "{}", "[]", "\"\""};
    for (const auto* schema : allRecordSchemas()) {
        for (const auto& field : schema->fields) {
            // Quotes and colon are included, so one insertion gives the start of a member that a
            // decoder knows.
            words.push_back("\"" + field.key + "\":");
            for (const auto& raw : field.enumRaws) words.push_back("\"" + raw + "\"");
        }
    }
    return words;
}

// Works on raw bytes, so the result is often no longer JSON. It applies one to six edits, each to
// the result of the one before.
std::string mutate(std::string input, std::mt19937_64& random, const std::vector<std::string>& words,
                   const std::vector<std::string>& pool) {
    // Gives 0 to n-1, and 0 for n == 0, which avoids a division by zero. Callers that index with
    // the result must still rule out an empty string.
    auto below = [&](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(random() % n); };
    const std::size_t steps = 1 + below(6);
    for (std::size_t step = 0; step < steps; ++step) {
        // May equal the size, which insert, erase and replace accept as the end position.
        const std::size_t at = below(input.size() + 1);
        switch (below(8)) {
        case 0:
            if (!input.empty()) input[below(input.size())] ^= static_cast<char>(1u << below(8));
            break;
        case 1:
            if (!input.empty()) input[below(input.size())] = static_cast<char>(random());
            break;
        case 2:
            input.insert(at, 1, static_cast<char>(random()));
            break;
        case 3:
            input.erase(at, 1 + below(16));
            break;
        case 4:
            if (at < input.size()) input.insert(below(input.size() + 1), input.substr(at, 1 + below(32)));
            break;
        case 5:
            input.insert(at, words[below(words.size())]);
            break;
        case 6:
            // Replaces 0 to 11 bytes; with 0 it is a plain insertion. A count that runs past the
            // end is cut off there.
            input.replace(at, below(12), words[below(words.size())]);
            break;
        default: {
            const std::string& other = pool[below(pool.size())];
            const std::size_t from = below(other.size());
            // The copied length stays inside other: with 10 bytes and from = 4, below(7) takes 0
            // to 6 of the remaining bytes.
            input.insert(at, other.substr(from, below(other.size() - from + 1)));
            break;
        }
        }
    }
    return input;
}

// Edits a parsed body: a member dropped or added, a value replaced by one of
// another kind, an edge number, an enumeration text or a part of another
// body. Keeps most inputs valid JSON, close to what the decoders accept.
std::string mutateTree(const std::string& input, std::mt19937_64& random, const std::vector<std::string>& keys,
                       const std::vector<Json>& values, const std::vector<std::string>& pool) {
    // Parses without exceptions; a body that is not JSON comes back unchanged.
    Json root = Json::parse(input, nullptr, false);
    if (root.is_discarded()) return input;
    auto below = [&](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(random() % n); };
    const std::size_t steps = 1 + below(3);
    for (std::size_t step = 0; step < steps; ++step) {
        Json* node = &root;
        // Walks down from the root at most six levels, stopping at each with a chance of about one
        // in three, and at a scalar or an empty container at the latest.
        for (int depth = 0; depth < 6 && (node->is_object() || node->is_array()) && !node->empty() && below(3) != 0;
             ++depth) {
            auto it = node->begin();
            // Object iterators do not support jumps, so std::advance steps through them one by
            // one.
            std::advance(it, static_cast<std::ptrdiff_t>(below(node->size())));
            node = &*it;
        }
        switch (below(5)) {
        case 0:
            *node = values[below(values.size())];
            break;
        case 1:
            if (node->is_object() && !node->empty()) {
                auto it = node->begin();
                std::advance(it, static_cast<std::ptrdiff_t>(below(node->size())));
                node->erase(it.key());
            } else if (node->is_array() && !node->empty()) {
                node->erase(below(node->size()));
            }
            break;
        case 2:
            if (node->is_object()) (*node)[keys[below(keys.size())]] = values[below(values.size())];
            else if (node->is_array() && !node->empty()) node->push_back((*node)[below(node->size())]);
            break;
        case 3: {
            Json other = Json::parse(pool[below(pool.size())], nullptr, false);
            // A pool entry that is not JSON, which the corpus folder may contain, leaves this step
            // without effect.
            if (!other.is_discarded()) *node = std::move(other);
            break;
        }
        // Nests the node one level deeper, so that 5 becomes [5].
        default:
            *node = Json::array({*node});
            break;
        }
    }
    // dump() throws on invalid UTF-8; strings taken from parsed bodies cannot cause that, since
    // the parser rejects such input.
    return root.dump();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-corpus") return writeCorpus(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir> [iterations] [seed]\n", argv[0]);
        return 2;
    }
    const long iterations = argc > 2 ? std::stol(argv[2]) : 200000;
    const std::uint64_t seed = argc > 3 ? std::stoull(argv[3]) : 20240611;

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting fixes the pool indexes, without which the same seed
    // would pick other bodies.
    std::sort(files.begin(), files.end());
    std::vector<std::string> pool;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        pool.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        run(pool.back());
    }
    // The loop below takes random() modulo the pool size, so an empty pool has to end here.
    if (pool.empty()) {
        std::fprintf(stderr, "no corpus files in %s\n", argv[1]);
        return 2;
    }

    // Mutants that still parse join the pool (bounded), so later rounds reach
    // deeper than one mutation away from the corpus.
    const std::size_t seeds = pool.size();
    const auto words = dictionary();
    std::vector<std::string> keys;
    std::vector<Json> values{nullptr, 0, -1, true, false, "", "x", 1.5, 9223372036854775807LL,
                             9223372036854775808ULL, Json::object(), Json::array()};
    for (const auto* schema : allRecordSchemas()) {
        for (const auto& field : schema->fields) {
            keys.push_back(field.key);
            for (const auto& raw : field.enumRaws) values.push_back(raw);
        }
    }
    // The seed, the corpus and the order of draws decide the inputs. One more call to random()
    // anywhere in the loop changes all inputs after it.
    std::mt19937_64 random(seed);
    long parsed = 0;
    for (long i = 0; i < iterations; ++i) {
        // This reference is valid only until the pool is changed at the end of the round, and it
        // is not used after that.
        const std::string& base = pool[random() % pool.size()];
        std::string input = random() % 2 == 0 ? mutateTree(base, random, keys, values, pool)
                                              : mutate(base, random, words, pool);
        run(input);
        if (Json::accept(input)) {
            ++parsed;
            // The corpus entries below seeds are never replaced. With 100 of them the pool grows
            // to 4196 entries, and after that a new mutant overwrites a random slot from 100 to
            // 4195.
            if (pool.size() < seeds + 4096) pool.push_back(std::move(input));
            else pool[seeds + random() % 4096] = std::move(input);
        }
    }
    // Reached only if no input made the target abort, so the message holds whenever it is printed.
    std::printf("%zu corpus files and %ld mutations (%ld still JSON) decoded without a fault\n", files.size(),
                iterations, parsed);
    return 0;
}
