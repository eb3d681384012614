// The persisted setting: reading (current and legacy forms), assignment,
// re-reading on signal and foreground, and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "SettingsTestSupport.h"
#include "VIDodidOvar/Endpoint.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/AppLifecycle.h"
#include "platform/NotificationCenter.h"

using namespace framework;
using settingstest::Recorder;
using settingstest::waitFor;

namespace {

// Settings made through setting() share one access object, so two of them with the same key act as
// two wrappers over one stored entry.
class CodableDefaultTest : public settingstest::SettingsFixture {
protected:
    template <class T>
    CodableDefault<T> setting(const std::string& key, T def) {
        return CodableDefault<T>(SharedDefaultsKey(key), std::move(def), access_);
    }
    std::filesystem::path signalFile(const std::string& key) const {
        return AppGroupSignaler::folderFor(container_, key) / hashOf(key);
    }
    // The container does not enter the hash, so any root will do; only the last path component is
    // used.
    static std::string hashOf(const std::string& key) {
        return AppGroupSignaler::folderFor("/", key).filename().string();
    }
    // Counts since the last time the log was cleared, which is why the table test clears it for
    // each case.
    std::size_t errorLines() const {
        std::size_t n = 0;
        for (const auto& l : log_->lines())
            if (l.level == qvlogging::LogLevel::error) ++n;
        return n;
    }
};

// For optional settings T is itself an optional. An empty outer value means that nothing usable
// was read, while a filled outer one with an empty inner one means a stored null. The message
// names only presence, so T needs no printing operator.
template <class T>
::testing::AssertionResult sameValue(const std::optional<T>& got, const std::optional<T>& expected) {
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (got ? "a different value" : "no value") << " read, expected "
                                         << (expected ? "a value" : "no value");
}

}  // namespace

TEST_F(CodableDefaultTest, ConstructionTakesTheStoredValueOrTheDefaultAndWritesNothing) {
    auto fresh = setting<std::int64_t>("count", 7);
    EXPECT_EQ(fresh.wrappedValue(), 7);
    EXPECT_FALSE(suite_->object("count").has_value());

    ASSERT_TRUE(access_->writeData("name", R"("stored")"));
    // The stored text is JSON, so the quotes belong to the entry and are gone from the value.
    EXPECT_EQ(setting<std::string>("name", "default").wrappedValue(), "stored");

    // A stored null is an absent value, not "nothing stored".
    ASSERT_TRUE(access_->writeData("token", "null"));
    // The default is a real text here, so an empty result can only come from the stored null.
    EXPECT_EQ(setting<std::optional<std::string>>("token", "default").wrappedValue(), std::nullopt);
}

TEST_F(CodableDefaultTest, UndecodableDataKeepsTheDefaultAndIsReported) {
    struct Case {
        std::string stored;
        std::string shown;
    };
    // A null is an error here because bool has no empty state. The last case is not valid UTF-8,
    // so the log shows the word unknown in place of the bytes.
    for (const auto& c : std::vector<Case>{{"{", "{"}, {"null", "null"}, {"\"text\"", "\"text\""}, {"\xff\xfe", "unknown"}}) {
        log_->clear();
        ASSERT_TRUE(access_->writeData("flag", c.stored));
        auto s = setting<bool>("flag", true);
        EXPECT_TRUE(s.wrappedValue()) << c.stored;
        EXPECT_EQ(log_->count("SHARED: error in decoding " + c.shown +
                              R"( for key TitledDefaultsKey(rawValue: "flag", title: nil))"),
                  1u)
            << c.stored;
        EXPECT_EQ(access_->data("flag"), c.stored);  // left as it was
    }
}

// Each value type against each stored form that older versions left.
TEST_F(CodableDefaultTest, LegacyFormsTable) {
    using platform::DefaultsValue;
    struct Case {
        const char* name;
        DefaultsValue stored;
        std::function<::testing::AssertionResult()> check;
        std::size_t errorLines;
    };
    // Each call only builds a check; the read happens when the loop runs it, after that case's
    // value has been stored under k. T is deduced from the expected value, so the expectation also
    // selects the setting type.
    auto read = [this]<class T>(std::optional<T> expected) {
        return [this, expected] {
            return sameValue(CodableDefault<T>::readValue(*access_, SharedDefaultsKey(std::string("k"))), expected);
        };
    };
    using OptBool = std::optional<bool>;
    using OptString = std::optional<std::string>;
    // An empty expectation means that the caller would keep its default. The same text can end
    // differently by type: "yes" for Bool logs two errors, for Bool? it is passed over silently.
    // Likewise a number is accepted for Date but not for Date?.
    const std::vector<Case> cases{
        {"Bool text TRUE", "TRUE", read(std::optional<bool>(true)), 0},
        {"Bool text True", "True", read(std::optional<bool>(true)), 0},
        {"Bool text 1", "1", read(std::optional<bool>(true)), 0},
        {"Bool text 0", "0", read(std::optional<bool>(false)), 0},
        {"Bool text false", "false", read(std::optional<bool>(false)), 0},
        {"Bool text yes", "yes", read(std::optional<bool>()), 2},
        {"Bool text YES", "YES", read(std::optional<bool>()), 2},
        {"Bool stored truth value", true, read(std::optional<bool>(true)), 0},
        {"Bool stored number 0", 0, read(std::optional<bool>(false)), 0},
        {"Bool? number 1", 1, read(std::optional<OptBool>(OptBool(true))), 0},
        {"Bool? number 0", 0, read(std::optional<OptBool>(OptBool(false))), 0},
        {"Bool? text 1", "1", read(std::optional<OptBool>(OptBool(true))), 0},
        {"Bool? text TRUE", "TRUE", read(std::optional<OptBool>(OptBool(true))), 0},
        {"Bool? text yes", "yes", read(std::optional<OptBool>()), 0},
        {"Int number", 3, read(std::optional<std::int64_t>(3)), 0},
        {"Int text", "42", read(std::optional<std::int64_t>(42)), 0},
        {"Int text word", "many", read(std::optional<std::int64_t>()), 2},
        {"String quoted text", "\"q\"", read(std::optional<std::string>("\"q\"")), 0},
        {"String empty text", "", read(std::optional<std::string>("")), 0},
        {"String number", 42, read(std::optional<std::string>("42")), 0},
        {"String? text", "abc", read(std::optional<OptString>(OptString("abc"))), 0},
        {"String? empty text", "", read(std::optional<OptString>(OptString(""))), 0},
        {"[String]? text", "[\"a\"]", read(std::optional<std::optional<std::vector<std::string>>>()), 0},
        {"Date? number", 5, read(std::optional<std::optional<Date>>()), 0},
        {"Date number", 12.5, read(std::optional<Date>(Date{12.5})), 0},
        {"Set text", "[\"x\",\"y\"]", read(std::optional<std::set<std::string>>({"x", "y"})), 0},
        {"HTTPMode bare text", "https", read(std::optional<vidodidovar::HTTPMode>(vidodidovar::HTTPMode::https)), 0},
        {"HTTPMode JSON text", "\"http\"", read(std::optional<vidodidovar::HTTPMode>(vidodidovar::HTTPMode::http)), 0},
        {"CrashSendSetting bare text", "never_send", read(std::optional<CrashSendSetting>(CrashSendSetting::disabled)),
         0},
        {"AvatarStyle unknown text", "square", read(std::optional<AvatarStyle>()), 2},
        {"AvatarStyle text with a quote", "qu\"orvin", read(std::optional<AvatarStyle>()), 2},
        {"Codec number", -1, read(std::optional<Codec>(Codec::no)), 0},
        {"Columns number", 2, read(std::optional<KurzwahlColumnSetting>(KurzwahlColumnSetting::two)), 0},
        {"Verbosity number", 5, read(std::optional<qvlogging::VerbosityLevel>(qvlogging::VerbosityLevel::debug)), 0},
        {"Record text", R"({"iconName":"x","didAsk":false})", read(std::optional<PreferedIcon>(PreferedIcon{"x", false})),
         0},
        {"Stored list is no legacy form", DefaultsValue::Array{DefaultsValue("a")},
         read(std::optional<std::set<std::string>>()), 0},
    };
    for (const auto& c : cases) {
        log_->clear();
        // The value goes straight into the suite and not through writeData, because the old
        // entries were plain texts, numbers and truth values, not encoded data.
        ASSERT_TRUE(suite_->set("k", c.stored));
        // Every form is tried on one read of the file: the settings table
        // makes some eighty settings while the program starts.
        const auto checksBefore = suite_->fileChecks();
        EXPECT_TRUE(c.check()) << c.name;
        EXPECT_EQ(suite_->fileChecks() - checksBefore, 1u) << c.name;
        EXPECT_EQ(errorLines(), c.errorLines) << c.name;
        EXPECT_EQ(suite_->object("k"), c.stored) << c.name << ": a read never rewrites";
    }
    ASSERT_TRUE(suite_->remove("k"));
    const auto checksBefore = suite_->fileChecks();
    // The first pair of parentheses builds the check and the last one runs it, now with no entry
    // under k.
    EXPECT_TRUE(read(std::optional<std::optional<bool>>())());
    EXPECT_EQ(suite_->fileChecks() - checksBefore, 1u) << "an absent entry";
}

TEST_F(CodableDefaultTest, NoSuiteReadsNothingAndLogsNothing) {
    ASSERT_TRUE(suite_->set("k", "TRUE"));
    // The entry exists in suite_, but this access object was given no suite, so it has nowhere to
    // read from and that is not an error.
    SharedDefaultsAccess none(nullptr, std::nullopt);
    EXPECT_FALSE(CodableDefault<bool>::readValue(none, SharedDefaultsKey(std::string("k"))).has_value());
    EXPECT_EQ(errorLines(), 0u);
}

TEST_F(CodableDefaultTest, AssignmentPublishesOnlyChangesButAlwaysStoresAndSignals) {
    auto s = setting<std::string>("name", "a");
    Recorder<std::string> seen;
    // std::ref passes the recorder itself; a copy would collect the values out of this test's
    // sight.
    auto token = s.publisher().sink(std::ref(seen));
    // Subscribing delivers the current value at once, so every recording in this file starts with
    // it.
    EXPECT_EQ(seen.snapshot(), std::vector<std::string>{"a"});
    const auto file = s.hasSignaler() ? signalFile("name") : std::filesystem::path();
    ASSERT_TRUE(s.hasSignaler());
    EXPECT_FALSE(std::filesystem::exists(file));

    // Equality only suppresses publishing. The value is still written, which matters here because
    // the default had never been stored.
    s.setWrappedValue("a");  // equal to the current (and default) value
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(log_->countContaining(" direct"), 0u);
    EXPECT_EQ(access_->data("name"), "\"a\"");
    EXPECT_EQ(log_->count("Update value to \"a\""), 1u);
    EXPECT_TRUE(std::filesystem::exists(file)) << "the signal file is toggled on every assignment";

    s.setWrappedValue("b");
    EXPECT_EQ(seen.snapshot(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log_->count(R"(Update Value for key TitledDefaultsKey(rawValue: "name", title: nil) direct)"), 1u);
    EXPECT_EQ(access_->data("name"), "\"b\"");
    // The second assignment toggles the file away again, so its absence is the trace of a second
    // signal.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CodableDefaultTest, AssigningNoneStoresNullAndReadsBackAsNone) {
    auto s = setting<std::optional<std::string>>("opt", "x");
    s.setWrappedValue(std::nullopt);
    // The null is written out, so the setting made next reads none and does not fall back to its
    // default "x".
    EXPECT_EQ(access_->data("opt"), "null");
    EXPECT_EQ(setting<std::optional<std::string>>("opt", "x").wrappedValue(), std::nullopt);
}

TEST_F(CodableDefaultTest, AValueThatIsNotStoredIsLoggedAndNotSignalled) {
    // No suite: published in the process, but nobody is told of a write
    // that did not happen.
    auto noSuite = std::make_shared<SharedDefaultsAccess>(nullptr, container_);
    CodableDefault<std::int64_t> s(SharedDefaultsKey(std::string("lost")), 1, noSuite);
    // Without a signaler the missing signal file below would prove nothing.
    ASSERT_TRUE(s.hasSignaler());
    s.setWrappedValue(2);
    EXPECT_EQ(s.wrappedValue(), 2);
    EXPECT_EQ(log_->countContaining("not stored", qvlogging::LogLevel::error), 1u);
    EXPECT_FALSE(std::filesystem::exists(signalFile("lost")));

    // Encoding fails: the earlier entry stays, no signal.
    auto date = setting<Date>("when", Date{1});
    // This successful write toggles the signal file into existence, which the last check of the
    // test relies on.
    date.setWrappedValue(Date{2});
    ASSERT_EQ(access_->data("when"), "2");
    // JSON has no number for infinity, so encoding fails. The stored 2 must survive, and a wrongly
    // sent signal would have removed the file again.
    date.setWrappedValue(Date{std::numeric_limits<double>::infinity()});
    EXPECT_EQ(access_->data("when"), "2");
    // One line comes from the setting without a suite above and one from this failed encoding.
    EXPECT_EQ(log_->countContaining("not stored", qvlogging::LogLevel::error), 2u);
    EXPECT_TRUE(std::filesystem::exists(signalFile("when"))) << "left as the one successful write put it";
}

// Push tokens and personal data (recent chat partners, the CTI number,
// queued events) stay out of the log; the update lines remain.
TEST_F(CodableDefaultTest, PushTokensAndPersonalDataNeverReachTheLog) {
    const std::vector<std::pair<DefaultsKey, const char*>> keys = {
        {DefaultsKey::voipPushToken, "voipPushToken"},   {DefaultsKey::appPushToken, "appPushToken"},
        {DefaultsKey::imLastUsedContacts, "imLastUsedContacts"}, {DefaultsKey::ctiNumber, "ctiNumber"},
        {DefaultsKey::cachedEvents, "cachedEvents"}};
    for (const auto& [key, name] : keys) {
        SCOPED_TRACE(name);
        // The log is not cleared between keys, because the loop at the end searches all of it. So
        // the earlier count is kept and each key must add exactly one line.
        const std::size_t updates = log_->count("Update value to <redacted>");
        CodableDefault<std::optional<std::string>> setting(key, std::nullopt, access_);
        setting.setWrappedValue("secret-value-123");
        // The broken entry holds a different secret, to cover the decoding error too: for ordinary
        // keys that message quotes the stored text.
        ASSERT_TRUE(access_->writeData(name, "{broken secret-value-456"));
        setting.reloadValue();
        EXPECT_EQ(log_->count("Update value to <redacted>"), updates + 1);
        EXPECT_GE(log_->count("SHARED: error in decoding <redacted> for key " + std::string(name)), 1u);
    }
    for (const auto& line : log_->lines()) {
        EXPECT_EQ(line.message.find("secret-value"), std::string::npos) << line.message;
    }
}

TEST_F(CodableDefaultTest, ReReadPublishesOnlyRealChangesAndNeverFallsBackToTheDefault) {
    auto s = setting<std::int64_t>("n", 0);
    Recorder<std::int64_t> seen;
    auto token = s.publisher().sink(std::ref(seen));

    // Writing past the setting leaves its value in memory behind the store, as a write by another
    // process would.
    ASSERT_TRUE(access_->writeData("n", "5"));
    s.reloadValue();
    // The second read finds the value it already holds, so it neither publishes nor logs an
    // update.
    s.reloadValue();
    EXPECT_EQ(seen.snapshot(), (std::vector<std::int64_t>{0, 5}));
    EXPECT_EQ(log_->count("Update Value for key TitledDefaultsKey(rawValue: \"n\", title: nil) from observer"), 1u);

    // A missing entry and an undecodable one both leave the 5 in place; falling back would have
    // published the default 0.
    ASSERT_TRUE(suite_->remove("n"));
    s.reloadValue();
    ASSERT_TRUE(access_->writeData("n", "not json"));
    s.reloadValue();
    EXPECT_EQ(s.wrappedValue(), 5);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(signalFile("n"))) << "a re-read never signals";
}

TEST_F(CodableDefaultTest, ReturningToTheForegroundReReadsWithoutTheSignalLine) {
    auto s = setting<bool>("fg", false);
    Recorder<bool> seen;
    auto token = s.publisher().sink(std::ref(seen));
    ASSERT_TRUE(access_->writeData("fg", "true"));  // a write whose signal never came
    platform::NotificationCenter::defaultCenter().post(platform::AppLifecycle::kWillEnterForeground);
    // Nothing is waited for, so the re-read has to be complete when post returns.
    EXPECT_EQ(seen.snapshot(), (std::vector<bool>{false, true}));
    EXPECT_EQ(log_->count("reading Value"), 0u);
}

TEST_F(CodableDefaultTest, AnotherWrappersSignalArrivesOnceAndTheEchoPublishesNothing) {
    // Two wrappers of one key stand for two processes.
    auto writer = setting<std::string>("shared", "a");
    auto reader = setting<std::string>("shared", "a");
    Recorder<std::string> writerSeen, readerSeen;
    auto t1 = writer.publisher().sink(std::ref(writerSeen));
    auto t2 = reader.publisher().sink(std::ref(readerSeen));

    writer.setWrappedValue("b");
    ASSERT_TRUE(waitFor([&] { return readerSeen.size() == 2; }, std::chrono::seconds(1)));
    // Both wrappers watch the same folder, the writer included. Waiting for two reads makes sure
    // the writer's echo has been handled before its recording is checked.
    ASSERT_TRUE(waitFor([&] { return log_->count("reading Value") >= 2; }));
    EXPECT_EQ(readerSeen.snapshot(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(writerSeen.snapshot(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(CodableDefaultTest, InPlaceChangeStartsFromTheStoredValue) {
    using List = std::optional<std::vector<std::string>>;
    // The setting holds none in memory, while the store is about to get a list.
    auto s = setting<List>("list", List());
    // Another process appended, and its signal has not arrived yet.
    ASSERT_TRUE(access_->writeData("list", R"(["theirs"])"));
    // value() throws on an empty optional, so the change can only work if it starts from a fresh
    // read of the store and not from the none in memory.
    s.modifyWrappedValue([](List& list) { list.value().push_back("mine"); });
    EXPECT_EQ(access_->data("list"), R"(["theirs","mine"])");
    EXPECT_EQ(s.wrappedValue(), (List{{"theirs", "mine"}}));

    // An abandoned change is still stored.
    EXPECT_THROW(s.modifyWrappedValue([](List& list) {
        list->clear();
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(access_->data("list"), "[]");
}

TEST_F(CodableDefaultTest, AnUpdateStartedByASubscriberDoesNotWaitForItsOwnLock) {
    // A subscriber that queues an event while the queue is being updated
    // would otherwise wait forever for the lock its own thread holds.
    auto s = setting<std::set<std::string>>("nested", {});
    bool nested = false;
    auto token = s.publisher().sink([&](const std::set<std::string>& ids) {
        if (ids.count("outer") != 0 && !nested) {
            // The flag is set before the inner change, because that change publishes a set that
            // still contains "outer" and would otherwise start another one without end.
            nested = true;
            s.modifyWrappedValue([](std::set<std::string>& v) { v.insert("inner"); });
        }
    });
    s.modifyWrappedValue([](std::set<std::string>& v) { v.insert("outer"); });
    // Getting here at all is the main result; a lock that waited for its own thread would hang in
    // the call above.
    EXPECT_TRUE(nested);
}

TEST_F(CodableDefaultTest, InPlaceChangesFromTwoStoresLoseNothing) {
    // Two stores over one suite stand for two processes.
    auto other = std::make_shared<SharedDefaultsAccess>(suite_, container_);
    auto a = setting<std::set<std::string>>("ids", {});
    CodableDefault<std::set<std::string>> b(SharedDefaultsKey(std::string("ids")), {}, other);
    // Each thread inserts 25 ids under its own prefix, so no two inserts coincide and every lost
    // update shows in the count.
    auto add = [](CodableDefault<std::set<std::string>> s, std::string prefix) {
        for (int i = 0; i < 25; ++i)
            s.modifyWrappedValue([&](std::set<std::string>& ids) { ids.insert(prefix + std::to_string(i)); });
    };
    std::thread ta(add, a, "a");
    std::thread tb(add, b, "b");
    ta.join();
    tb.join();
    // The result is read from the store, since either wrapper's value in memory may lag behind the
    // other's last write.
    auto stored = CodableDefault<std::set<std::string>>::readValue(*access_, a.key());
    ASSERT_TRUE(stored);
    // 25 + 25 = 50. A change that started from a set read before the other side's write would
    // overwrite that write and leave fewer.
    EXPECT_EQ(stored->size(), 50u);
}

TEST_F(CodableDefaultTest, TitleFallsBackToTheStoredKey) {
    CodableDefault<bool> titledSetting(TitledDefaultsKey{"macAlwaysShowCallView", "always show Current Call"}, false,
                                       access_);
    EXPECT_EQ(titledSetting.title(), "always show Current Call");
    EXPECT_EQ(setting<bool>("plain", false).title(), "plain");
    CodableDefault<bool> keyed(DefaultsKey::callPickup, true, access_);
    // With no title given, the stored key is shown, and that is "anruferPickup", not the
    // enumerator's name callPickup.
    EXPECT_EQ(keyed.title(), "anruferPickup");
    EXPECT_EQ(keyed.projectedValue().key(), keyed.key());
}
