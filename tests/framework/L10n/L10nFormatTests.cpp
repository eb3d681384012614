// The formatter of the framework's texts.

#include <gtest/gtest.h>

#include "framework/L10n/L10nFormat.h"
#include "framework/L10n/UnicodeText.h"

#include <unicode/locid.h>

namespace {

using framework::L10nArgument;
using framework::L10nArgumentKind;

// Pins how a text with conversions is filled in, how the kinds of its arguments are read from it,
// and how names are lower-cased under different default locales. Filling in and reading kinds
// treat the same faulty text differently: formatL10n leaves what it cannot fill as written, while
// l10nConversionKinds gives nullopt for the whole text. The lower-casing test changes ICU's
// default locale for the whole process, so it puts the earlier one back at its end.
TEST(L10nFormatTest, ConversionsTakeTheirArguments) {
    struct Row {
        std::string format;
        std::vector<L10nArgument> arguments;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"plain", {}, "plain"},
        {"100%%", {}, "100%"},
        {"%@ and %@", {std::string("a"), std::string("b")}, "a and b"},
        {"%ld/%lld", {std::int64_t{-1}, std::int64_t{9000000000}}, "-1/9000000000"},
        {"%2$@ before %1$ld", {std::int64_t{7}, std::string("x")}, "x before 7"},
        {"%1$@%1$@", {std::string("ab")}, "abab"},
        {"key_without_text", {std::int64_t{3}}, "key_without_text"},
        // Mismatches stay as written: wrong kind, missing argument, unknown
        // conversions and a dangling percent sign.
        {"%ld", {std::string("x")}, "%ld"},
        {"%@ %@", {std::string("x")}, "x %@"},
        {"%s %d %n", {std::string("x")}, "%s %d %n"},
        {"50%", {}, "50%"},
        {"%0$@", {std::string("x")}, "%0$@"},
        {"%3$@", {std::string("x")}, "%3$@"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(framework::formatL10n("test_key", row.format, row.arguments), row.expected) << row.format;
}

TEST(L10nFormatTest, KindsOfAText) {
    using K = L10nArgumentKind;
    // "%%" takes no argument, so the result is an empty list and not nullopt.
    EXPECT_EQ(framework::l10nConversionKinds("a %% b"), std::vector<K>{});
    EXPECT_EQ(framework::l10nConversionKinds("%ld of %@"), (std::vector<K>{K::integer, K::text}));
    // Kinds are ordered by argument position, not by place in the text: "%2$@" stands first here,
    // yet the integer of "%1$lld" leads the list.
    EXPECT_EQ(framework::l10nConversionKinds("%2$@ %1$lld"), (std::vector<K>{K::integer, K::text}));
    EXPECT_EQ(framework::l10nConversionKinds("%d"), std::nullopt);
    EXPECT_EQ(framework::l10nConversionKinds("%1$@ %1$ld"), std::nullopt);
    // Position 2 without position 1 leaves an argument of unknown kind, so the text as a whole is
    // refused.
    EXPECT_EQ(framework::l10nConversionKinds("%2$@"), std::nullopt);
}

// ASCII names take a shorter road than the full mapping; both must lower
// alike, the Turkish I included.
TEST(LocaleLowercased, AsciiLowersAsTheFullMappingWouldInEveryLanguage) {
    struct Row {
        const char* locale;
        std::string text;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"de_DE", "Anna M\xC3\x9CLLER", "anna m\xC3\xBCller"},
        {"de_DE", "ZOE-Ida 42 @[`{", "zoe-ida 42 @[`{"},
        {"en_US", "", ""},
        {"en_US", std::string("A\0B", 3), std::string("a\0b", 3)},
        {"tr_TR", "ISTANBUL", "\xC4\xB1stanbul"},
        {"az_AZ", "Ilham", "\xC4\xB1lham"},
        {"lt_LT", "IGNAS", "ignas"},
    };
    const icu::Locale before = icu::Locale::getDefault();
    for (const auto& row : rows) {
        UErrorCode status = U_ZERO_ERROR;
        // localeLowercased takes no locale, so each row's language reaches it through ICU's
        // default.
        icu::Locale::setDefault(icu::Locale(row.locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(framework::unicode::localeLowercased(row.text), row.expected) << row.locale << " " << row.text;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
}

}  // namespace
