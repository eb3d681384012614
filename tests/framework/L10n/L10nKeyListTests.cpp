// The key list, its members and the developers' English texts.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "framework/L10n/L10n.h"
#include "framework/L10n/L10nStringTable.h"

namespace {

using framework::L10n;
using framework::L10nArgumentKind;

// Guards the list of text keys: member names must follow from the keys, keys and names must be
// unique, and the English texts must agree with the declared argument kinds. The list is used in
// two forms, as the rows of l10nKeyList() and by including LocalizableKeys.inc with macros defined
// here. The last two tests call the members themselves, so they hold only while the process's
// table answers with the English texts.
TEST(L10nNamingTest, NamesFollowFromKeys) {
    // Underscores go and the next word starts with a capital; a capital run at the front is
    // lowered up to the letter that starts the next word, as in IMAutoOnPhone to imAutoOnPhone. An
    // ending such as ISDN stays in capitals, but a key all in capitals is cased word by word.
    // "delete" is a C++ keyword and cannot name a member, hence "delete_".
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"accept_call", "acceptCall"},
        {"CallCenter_ActiveQueueCount", "callCenterActiveQueueCount"},
        {"IDS_CALL_END_REASON_ENDED_BY_NO_USER", "idsCallEndReasonEndedByNoUser"},
        {"number_category_ISDN", "numberCategoryISDN"},
        {"secure_SIP_settings", "secureSIPSettings"},
        {"iOSContact", "iosContact"},
        {"IMAutoOnPhone_footer", "imAutoOnPhoneFooter"},
        {"reportProblem_Describe_the_problem", "reportProblemDescribeTheProblem"},
        {"DevicesPlural", "devicesPlural"},
        {"dial_Now", "dialNow"},
        {"__a__b_", "ab"}, {"x__URL_text", "xurlText"},
        {"delete", "delete_"},
    };
    for (const auto& [key, name] : rows) EXPECT_EQ(framework::l10nMemberName(key), name) << key;
}

TEST(L10nKeyListTest, EveryKeyHasItsMemberAndAnEnglishText) {
    const auto& keys = framework::l10nKeyList();
    size_t formats = 0;
    // Both sets hold views, not copies, so they rely on the list's strings staying alive through
    // the loop.
    std::set<std::string_view> names;
    std::set<std::string_view> seenKeys;
    for (const auto& row : keys) {
        EXPECT_EQ(framework::l10nMemberName(row.key), row.member) << row.key;
        // insert gives false in second when the value is already there, so a repeated name fails
        // at its second row.
        EXPECT_TRUE(names.insert(row.member).second) << row.member;
        EXPECT_TRUE(seenKeys.insert(row.key).second) << row.key;
        EXPECT_FALSE(row.english.empty()) << row.key;
        EXPECT_EQ(row.key.find('%'), std::string_view::npos) << row.key;
        const auto kinds = framework::l10nConversionKinds(row.english);
        // This has to stop the test: the comparison below dereferences kinds, which is empty when
        // a text holds a conversion the parser refuses.
        ASSERT_TRUE(kinds.has_value()) << row.key;
        // A static text holds no conversion but "%%"; a format's conversions
        // match its arguments' kinds.
        EXPECT_EQ(*kinds, row.kinds) << row.key;
        // isFormat and kinds say the same thing twice, so a row that sets one without the other is
        // caught here.
        EXPECT_EQ(row.isFormat, !row.kinds.empty()) << row.key;
        formats += row.isFormat ? 1 : 0;
    }
    // The totals are exact. Adding or removing a key means changing this number, and the next one
    // too if the key is a format.
    EXPECT_EQ(keys.size(), 942u);
    EXPECT_EQ(formats, 65u);
}

// A text's letters and digits, lower-cased, without its conversions: "Call
// %@ now" and "call_now" both give "callnow".
std::string letters(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Steps over a position such as "1$": in "%1$@" j moves from '1' to '$' and then to
            // '@'.
            size_t j = i + 1;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            if (j < text.size() && text[j] == '$') ++j;
            // i is left on the conversion's last character, and the loop's own increment moves
            // past it. When the percent sign ends the text, j equals the size, for which substr
            // gives an empty view instead of throwing.
            if (text.substr(j, 2) == "ld") i = j + 1;
            else if (j < text.size() && (text[j] == '@' || text[j] == '%')) i = j;
            // Reached for unrecognised conversions as well. Then only the percent sign is dropped
            // and what follows counts as ordinary text, so "%d" leaves "d".
            continue;
        }
        // The cast matters for UTF-8 bytes above 127: where char is signed they are negative, and
        // isalnum is undefined for such values.
        if (std::isalnum(static_cast<unsigned char>(text[i])))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    return out;
}

TEST(L10nKeyListTest, TextsAreWrittenNotTheKeyInWords) {
    // Keys whose own words are the right text: a button "Cancel", a weekday,
    // a unit, a field's name.
    const std::set<std::string_view> ownWords = {
        "accept_call", "active_call", "answer_call", "call", "call_failed", "conference", "end_call",
        "incoming_call", "keyPad", "outgoing_call", "immediately", "transcribe", "transcription",
        "voicemail", "voicemails", "calls", "duration", "friday", "history", "incoming_calls", "last", "minute",
        "minutes", "missed_call", "missed_calls", "monday", "outgoing_calls", "saturday", "second", "seconds",
        "sunday", "thursday", "today", "tuesday", "wednesday", "yesterday", "contact_details", "copy_number",
        "country", "edit_number", "no_number", "number", "phonenumber", "phonenumbers", "chat", "chat_history",
        "deviceName", "markAllAsRead", "messages", "messages_deleted", "messages_marked_as_read", "resend",
        "this_device", "available", "not_reachable", "codec", "codec_not_supported", "cti_device",
        "deactivate", "dont_use", "keep_trying", "phone", "reachability", "reactivate", "sip",
        "system_telephony", "telephony", "use", "login_failed", "not_loggedIn", "password", "session_id", "username",
        "change_settings", "developer_options", "microphone", "open_settings", "quorvin", "ringtone", "show_history",
        "unknown_permission", "volume", "Crash_Reports", "feedback", "licences", "show_errors",
        "active", "agree", "all", "always_ask", "apply", "at", "back", "cancel", "cancelled", "choose", "close",
        "confirm", "delete", "delete_entry", "done", "download", "edit", "error", "hint", "ignore", "inactive",
        "info", "later", "more", "no_entry", "off", "ok", "on", "reset", "search", "save_attachment_as",
        "unknown", "unknown_method", "warning", "with", "incoming_call_from", "messageFrom", "missing_permissions",
        "newMessageFrom",
    };
    // Checks the helper before it is used on the list: "%1$@", "%ld" and "%%" vanish, and "call",
    // "in", "s" and "100" remain, joined.
    EXPECT_EQ(letters("Call %1$@ in %ld s, 100%%"), "callins100");
    std::vector<std::string> asKey;
    for (const auto& row : framework::l10nKeyList()) {
        const auto text = letters(row.english);
        // letters drops case and underscores, so key and member often give one and the same
        // string, which the set holds once: "delete" and "delete_" both give "delete".
        std::set<std::string> keyWords = {letters(row.key), letters(row.member)};
        // A platform tag in front of the key is no part of the text either.
        for (std::string_view tag : {"android_", "ios_", "mac_", "IDS_"})
            if (row.key.starts_with(tag)) keyWords.insert(letters(row.key.substr(tag.size())));
        const bool readsAsKey = keyWords.contains(text);
        if (readsAsKey && !ownWords.contains(row.key))
            asKey.push_back(std::string(row.key) + ": " + std::string(row.english));
        // A kept key whose text was rewritten leaves the list.
        if (!readsAsKey) {
            // Together with the branch above this ties ownWords to the texts in both directions: a
            // text that reads as its key must be listed, and a listed key must have a text that
            // reads so.
            EXPECT_FALSE(ownWords.contains(row.key)) << row.key;
        }
    }
    // The offenders are gathered first, so one run names them all with their texts.
    EXPECT_TRUE(asKey.empty()) << ::testing::PrintToString(asKey);
}

// The body is generated: including the .inc file turns each L10N_TEXT entry into one EXPECT_EQ on
// its member.
TEST(L10nKeyListTest, EveryStaticTextComesFromTheDefaultTable) {
    // Each member looks its key up in the table the process chose; a text
    // missing from it comes back as the key itself.
#define L10N_TEXT(member, key, english) EXPECT_EQ(L10n::member(), english) << key;
// Formats expand to nothing here because their members need arguments and cannot be called in this
// plain form. The macros still have to be defined, or their entries in the .inc file would not
// compile.
#define L10N_FORMAT1(member, key, english, k1)
#define L10N_FORMAT2(member, key, english, k1, k2)
#define L10N_FORMAT3(member, key, english, k1, k2, k3)
#include "framework/L10n/LocalizableKeys.inc"
#undef L10N_TEXT
#undef L10N_FORMAT1
#undef L10N_FORMAT2
#undef L10N_FORMAT3
}

TEST(L10nKeyListTest, MembersGiveTheEnglishTexts) {
    // The names and texts other parts of the program were built on.
    EXPECT_EQ(L10n::unknown(), "Unknown");
    EXPECT_EQ(L10n::defaultIcon(), "Default");
    EXPECT_EQ(L10n::numberCategoryISDN(), "ISDN");
    EXPECT_EQ(L10n::numberCategoryWork() + " 2", "Work 2");
    EXPECT_EQ(L10n::pepDefaultMessage2(), "Out for lunch");
    EXPECT_EQ(L10n::codecG711a(), "G.711 a-law");
    EXPECT_EQ(L10n::delete_(), "Delete");
    // Equal addresses show that the member returns a reference to one kept string and not a new
    // string for each call.
    EXPECT_EQ(&L10n::cancel(), &L10n::cancel());

    EXPECT_EQ(L10n::callsInGroupNotification(3, 2, "Ann"), "3 calls from 2 contacts, last from Ann");
    // A text argument may also be given as a number: 42 arrives as "42", and 1.5 further down as
    // "1.5".
    EXPECT_EQ(L10n::callsInGroupNotification(-1, 2, 42), "-1 calls from 2 contacts, last from 42");
    EXPECT_EQ(L10n::nSelected(5), "5 selected");
    EXPECT_EQ(L10n::walkthroughLocalContactsDesc("A", std::string("B"), 1.5), "A shows the contacts of B next to those of 1.5.");
    EXPECT_EQ(L10n::sendMessageInExtensionError("no chat"), "The message could not be sent: no chat");
}

}  // namespace
