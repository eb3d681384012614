// The nesting-bounded reader of outside JSON the intents' files go through.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "../../../framework/Intents/BoundedJson.h"
#include "framework/Intents/PersonManager.h"
#include "testsupport/TempDir.h"

namespace {

using nlohmann::json;

enum class Outcome { document, tooDeep, syntaxError };

// One input with its bound and the expected end. The bound counts the levels below the outermost
// one: five nested lists pass at a bound of 4 and six do not, and a bound of 0 still admits one
// level.
struct Shape {
    const char* name;
    std::string text;
    int maxDepth;
    Outcome outcome;
    // Bytes count from 1, so in "[1] x" the x is byte 5. Input that ends too early is reported one
    // past its end: "[[1,2" has five bytes and gives 6, and the empty text gives 1.
    std::size_t errorByte = 0;  // for syntaxError: where the library reports it
};

// The lists sit inside each other, not side by side: nested(2) is "[[]]".
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(BoundedJsonTest, HostileShapes) {
    const std::string longText(2 * 1024 * 1024, 'x');
    const std::vector<Shape> shapes = {
        {"a scalar", "3", 0, Outcome::document},
        {"one level at depth 0", "{}", 0, Outcome::document},
        {"two levels at depth 0", "[{}]", 0, Outcome::tooDeep},
        {"at the bound", nested(5), 4, Outcome::document},
        {"one over the bound", nested(6), 4, Outcome::tooDeep},
        {"objects and lists at the bound", R"({"a":{"b":[{"c":[]}]},"d":[[[1]]]})", 4, Outcome::document},
        {"objects and lists over the bound", R"({"a":{"b":[{"c":[{}]}]}})", 4, Outcome::tooDeep},
        {"closed levels do not add up", "[[[]],[[]],[[[]]]]", 3, Outcome::document},
        {"brackets inside strings", R"(["[[[[[[{{{{", "]]]]}}", {"[[[[": "{{{{"}])", 1, Outcome::document},
        {"an escaped quote keeps the string open", R"(["\"[[[[[[", "{{{\\\"[["])", 0, Outcome::document},
        {"an escaped backslash ends the string", R"(["\\", [[1]]])", 0, Outcome::tooDeep},
        {"a huge string with brackets", "[\"" + longText + "[[[[{{\"]", 0, Outcome::document},
        {"a hundred thousand levels", std::string(100000, '['), 64, Outcome::tooDeep},
        {"a syntax error before the depth", "[1 2,[[[[[[[1]]]]]]]]", 1, Outcome::syntaxError, 4},
        {"the depth before a syntax error", "[[[1 2", 1, Outcome::tooDeep},
        {"cut short in a list", "[[1,2", 4, Outcome::syntaxError, 6},
        {"cut short after a key", R"({"a":)", 4, Outcome::syntaxError, 6},
        {"cut short in a string", R"(["abc)", 4, Outcome::syntaxError, 6},
        {"an undecodable byte", "[\"\xff\"]", 4, Outcome::syntaxError, 3},
        {"an overlong form", "[\"\xC0\xAF\"]", 4, Outcome::syntaxError, 3},
        {"text after the document", "[1] x", 4, Outcome::syntaxError, 5},
        {"nothing", "", 4, Outcome::syntaxError, 1},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        switch (shape.outcome) {
        case Outcome::document:
            // The library's own unbounded parse is the reference, so the bounded reader must yield
            // an equal document and not merely accept the text.
            EXPECT_EQ(framework::detail::parseBoundedJson(shape.text, shape.maxDepth), json::parse(shape.text));
            break;
        case Outcome::tooDeep:
            // Excess depth has an error type of its own, which keeps it apart from the library's
            // parse_error for malformed text. Where a text has both faults, the one met first
            // decides.
            EXPECT_THROW(framework::detail::parseBoundedJson(shape.text, shape.maxDepth),
                         framework::keychainjson::DecodingError);
            break;
        case Outcome::syntaxError:
            // The parse_error handler has to stand before the one for std::exception, its base
            // class, or the byte would not be checked. Another exception, such as the one for
            // excess depth, then counts as a failure.
            try {
                framework::detail::parseBoundedJson(shape.text, shape.maxDepth);
                ADD_FAILURE() << "read";
            } catch (const json::parse_error& e) {
                EXPECT_EQ(e.byte, shape.errorByte);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            break;
        }
    }
}

// A company phone book makes several hundred thousand persons. Each person
// ended by the reader once searched all the persons before it, so this list
// took over a minute; read in one pass it takes well under a second. The
// bound is far above the one-pass time, far below the searching one.
TEST(BoundedJsonTest, APhoneBooksPersonListIsReadInOnePass) {
    constexpr int kPersons = 200000;
    auto folder = testsupport::TempDir::create("persons-read");
    ASSERT_TRUE(folder);
    framework::PersonManager::setContainerForTesting(folder->path());
    {
        // The stream lives in its own block so that it is flushed and closed before the list is
        // read back.
        std::ofstream out(*framework::PersonManager::personCacheURL(), std::ios::binary);
        out << '[';
        // The comma goes before each person but the first, giving
        // [{"displayName":"p0"},{"displayName":"p1"} and so on.
        for (int i = 0; i < kPersons; ++i) out << (i ? "," : "") << R"({"displayName":"p)" << i << "\"}";
        out << ']';
    }
    // The clock starts after the file is written, so only reading is measured.
    const auto start = std::chrono::steady_clock::now();
    const auto list = framework::PersonManager::personList();
    const auto took = std::chrono::steady_clock::now() - start;
    // Reset before the assertions: a failed ASSERT leaves the test at once, and the container
    // setting would stay in place for later tests.
    framework::PersonManager::setContainerForTesting(std::nullopt);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), std::size_t(kPersons));
    // The last person must be p199999, which shows that the end of the list was reached and the
    // order kept.
    EXPECT_EQ(list->back().displayName, "p" + std::to_string(kPersons - 1));
    EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
