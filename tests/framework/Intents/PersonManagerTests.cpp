// The person list the send-message intent matches recipients against.

#include <gtest/gtest.h>

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "testsupport/ProcessStatus.h"
#include "framework/Intents/PersonManager.h"
#include "framework/L10n/L10n.h"
#include "testsupport/TempDir.h"

namespace {

using framework::INPerson;
using framework::INPersonHandle;
using framework::INPersonHandleType;
using framework::PersonManager;

// Keeps each log message as a separate entry, so that a test can look for an exact line or count
// how often it occurs. The mutex covers lines logged from other threads.
class LineCapture final : public qvlogging::Destination {
public:
    LineCapture() : Destination("person-capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    // Returns a copy made under the lock, which the caller can search while logging goes on.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(details.message);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A missing number leaves the whole handle unset, and a label given without a number is dropped.
INPerson person(std::string name, std::optional<std::string> number, std::optional<std::string> label = std::nullopt) {
    INPerson p;
    p.displayName = std::move(name);
    if (number) p.personHandle = INPersonHandle{number, INPersonHandleType::phoneNumber, std::move(label)};
    return p;
}

// Flattens persons to "name|number" and sorts them, so comparisons do not depend on the order of
// the result. A person without a handle value ends in a dash, as in "Carl|-".
std::vector<std::string> names(std::vector<INPerson> persons) {
    std::vector<std::string> out;
    // Both levels are checked, since a handle may exist without a value.
    for (const auto& p : persons) out.push_back(p.displayName + "|" + (p.personHandle && p.personHandle->value ? *p.personHandle->value : "-"));
    std::sort(out.begin(), out.end());
    return out;
}

class PersonManagerTest : public ::testing::Test {
protected:
    // Each test gets a container of its own and so starts without a saved list. A failed ASSERT in
    // SetUp keeps the test body from running, so dir_ is not used while null.
    void SetUp() override {
        auto dir = testsupport::TempDir::create("persons");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        PersonManager::setContainerForTesting(dir_->path());
    }
    std::unique_ptr<testsupport::TempDir> dir_;
};

TEST_F(PersonManagerTest, NoListGivesTheSuggestedPersonsWithHandles) {
    auto capture = std::make_shared<LineCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    // With nothing to match against, the suggestions themselves come back, but only those with a
    // handle. Bob has just a name and is dropped.
    const auto result = PersonManager::personsForSuggestedPersons({person("Ann", "+491"), person("Bob", std::nullopt)});
    qvlogging::LoggerProvider::shared()->remove(capture);
    EXPECT_EQ(names(result), std::vector<std::string>{"Ann|+491"});
    const auto lines = capture->lines();
    // A missing file is logged as a list of no persons.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Persons in list: 0"), lines.end());
}

TEST_F(PersonManagerTest, SavedListsReadBackEqual) {
    // One person has nearly every optional part set and the other has only a name, so both the
    // written and the left-out form of the fields make the round trip. The image includes 255, a
    // byte that is not valid text on its own.
    INPerson full = person("Ann Lee", "+49 30 1", framework::INPersonHandleLabel::work);
    framework::PersonNameComponents names;
    names.givenName = "Ann";
    names.familyName = "Lee";
    full.nameComponents = names;
    full.image = std::vector<std::uint8_t>{0, 1, 255};
    full.contactIdentifier = "c1";
    full.customIdentifier = "x1";
    const std::vector<INPerson> list = {full, person("Bob", std::nullopt)};
    PersonManager::saveList(list);
    EXPECT_EQ(PersonManager::personList(), list);

    // The rows are an empty file, an object instead of a list, a list of something other than
    // persons, text that is not JSON and a field of the wrong type. Each must give no list, which
    // differs from an empty one.
    for (const std::string bad : {"", "{}", "[1]", "not json", "[{\"displayName\":3}]"}) {
        std::ofstream(*PersonManager::personCacheURL(), std::ios::trunc) << bad;
        EXPECT_EQ(PersonManager::personList(), std::nullopt) << bad;
    }
    // Without a container there is no path to read, and this is reported the same way as an
    // unreadable file.
    PersonManager::setContainerForTesting(std::nullopt);
    EXPECT_EQ(PersonManager::personList(), std::nullopt);
    PersonManager::saveList(list);  // logs "Missing path to persist", writes nothing
}

// The program writes one person per number of every contact it knows: with
// a large participant list, a few hundred thousand. The text is made a
// person at a time, in the form a document of the whole list dumps to; that
// document beside it took the process's peak several times the text higher.
TEST_F(PersonManagerTest, ALongListIsCodedAsADocumentDumpsItWithoutHoldingOne) {
    constexpr int kCount = 50000;
    std::vector<INPerson> list;
    list.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        // Adding the index to 7000000 keeps the number at seven digits for all 50000 persons,
        // which helps keep the text for each person about the same length.
        INPerson p = person("Colleague " + std::to_string(i), "+49 30 " + std::to_string(7000000 + i),
                            framework::INPersonHandleLabel::work);
        framework::PersonNameComponents names;
        names.givenName = "Colleague";
        names.familyName = std::to_string(i);
        p.nameComponents = names;
        p.customIdentifier = "Participant" + std::to_string(1000 + i);
        list.push_back(std::move(p));
    }
    // The quote must be escaped while the two bytes of the umlaut are written as they are, so the
    // long list covers both cases.
    list[1].displayName = "Quote \" and \xC3\xA4";
    // Gives free heap pages back first; memory left over from building the list could otherwise be
    // reused without showing up as growth.
    malloc_trim(0);
    // The peak from here on (a write of 5 resets the process's high-water mark).
    std::ofstream("/proc/self/clear_refs") << "5";
    // The list already exists at this point, so the difference between this value and the peak
    // belongs to the coding alone.
    const long long before = testsupport::processStatusBytes("VmRSS");
    const auto coded = PersonManager::codePersons(list);
    // Has to be read before the text is parsed below, because the parsed document would raise the
    // peak far above that of the coding.
    const long long peak = testsupport::processStatusBytes("VmHWM");
    ASSERT_TRUE(coded.ok());
    ASSERT_GT(before, 0);
    const double text = double(coded.value().size()) / kCount;
    const double growth = double(peak - before) / kCount;
    std::cerr << "bytes per person: text " << text << ", peak growth while coding " << growth << "\n";
    const auto document = nlohmann::json::parse(coded.value());
    EXPECT_EQ(document.size(), std::size_t(kCount));
    // Parsing the text and dumping it again must give the same bytes. This holds only if the keys
    // stand in sorted order and there is no extra white space, as the library's dump writes them.
    EXPECT_EQ(document.dump(), coded.value());
    // The text and its last growth step; a document of the list beside it
    // added about a kilobyte a person.
    EXPECT_LT(growth, 3.5 * text + 64);
}

// The list's text is written without building a document of each person,
// in the bytes that document dumps to: the helper processes and older
// versions read this file.
nlohmann::json documentOf(const INPerson& p) {
    // The order in which keys are added here does not matter, since the library's default object
    // keeps them sorted and dumps them that way.
    nlohmann::json object = {{"displayName", p.displayName}};
    // An unset value leaves its key out instead of writing null; an empty string is set and is
    // therefore written.
    const auto put = [](nlohmann::json& o, const char* key, const std::optional<std::string>& value) {
        if (value) o[key] = *value;
    };
    if (p.personHandle) {
        // The type is written as its number for every handle, even one with neither value nor
        // label.
        nlohmann::json handle = {{"type", static_cast<int>(p.personHandle->type)}};
        put(handle, "value", p.personHandle->value);
        put(handle, "label", p.personHandle->label);
        object["personHandle"] = handle;
    }
    if (p.nameComponents) {
        const auto& n = *p.nameComponents;
        // Starts as an explicit object because a default json value is null. Name components
        // without any part would otherwise dump as null and not as {}.
        nlohmann::json parts = nlohmann::json::object();
        put(parts, "namePrefix", n.namePrefix);
        put(parts, "givenName", n.givenName);
        put(parts, "middleName", n.middleName);
        put(parts, "familyName", n.familyName);
        put(parts, "nameSuffix", n.nameSuffix);
        put(parts, "nickname", n.nickname);
        object["nameComponents"] = parts;
    }
    // The bits of 00 01 FF regroup into sixes as 0, 0, 7 and 63, which are A, A, H and /. The text
    // is fixed, so this reference fits only persons whose image is exactly those three bytes.
    if (p.image) object["image"] = nlohmann::json(std::string("AAH/"));  // {0, 1, 255} in base64
    put(object, "contactIdentifier", p.contactIdentifier);
    put(object, "customIdentifier", p.customIdentifier);
    return object;
}

TEST_F(PersonManagerTest, EachPersonIsWrittenInTheBytesItsDocumentDumpsTo) {
    // Joins characters that need escaping, control characters, DEL and UTF-8 sequences of two,
    // three and four bytes. The zero byte is added as a string of length 1, because a plain
    // literal would be cut off at it.
    const std::string awkward = std::string("q\" b\\ s/ \b\f\n\r\t \x01\x1f\x7f") + std::string(1, '\0') +
                                " \xC3\xA4 \xE2\x9C\x86 \xF0\x9F\x98\x80 <>&'";
    INPerson full = person(awkward, awkward, awkward);
    framework::PersonNameComponents names{awkward, awkward, awkward, awkward, awkward, awkward};
    full.nameComponents = names;
    full.image = std::vector<std::uint8_t>{0, 1, 255};
    full.contactIdentifier = awkward;
    // Empty but set, so the key must appear with an empty string, unlike an identifier that is
    // unset.
    full.customIdentifier = "";
    INPerson bare = person("", std::nullopt);
    INPerson emptyParts = person("n", std::nullopt);
    // The components exist but hold no part, which has to come out as an empty object and not as a
    // missing key.
    emptyParts.nameComponents = framework::PersonNameComponents{};
    INPerson handleOnly = person("h", std::nullopt);
    handleOnly.personHandle = INPersonHandle{std::nullopt, INPersonHandleType::emailAddress, std::nullopt};
    INPerson unknownType = person("u", "x@pbx");
    unknownType.personHandle->type = INPersonHandleType::unknown;
    const std::vector<INPerson> list = {full, bare, emptyParts, handleOnly, unknownType};
    // Each person is coded alone, so a difference points to one of them; the brackets added below
    // are those of the list.
    for (const auto& p : list) {
        const auto coded = PersonManager::codePersons({p});
        ASSERT_TRUE(coded.ok());
        EXPECT_EQ(coded.value(), "[" + documentOf(p).dump() + "]");
    }
    PersonManager::saveList(list);
    // The file must hold the same bytes that codePersons returns, so checks on the coded text
    // count for the saved list too.
    std::ifstream in(*PersonManager::personCacheURL(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, PersonManager::codePersons(list).value());
    EXPECT_EQ(PersonManager::personList(), list);
}

// A text that is not UTF-8 cannot be written as JSON: the save fails with
// one log line and the list before it stays, whichever text it is in.
TEST_F(PersonManagerTest, APersonWithATextThatIsNotUtf8LeavesTheListBeforeIt) {
    const std::vector<INPerson> before = {person("Ann", "+491")};
    PersonManager::saveList(before);
    // The last two bytes begin a three-byte sequence whose third byte is absent, as happens when
    // text is cut at a byte count.
    const std::string bad = "cut \xE2\x9C";
    using Change = std::function<void(INPerson&)>;
    // Each row spoils one text field. The last two use complete but forbidden sequences: C0 AF is
    // an overlong slash, and ED A0 80 encodes the surrogate U+D800.
    const std::vector<std::pair<const char*, Change>> places = {
        {"display name", [&](INPerson& p) { p.displayName = bad; }},
        {"handle value", [&](INPerson& p) { p.personHandle->value = bad; }},
        {"handle label", [&](INPerson& p) { p.personHandle->label = bad; }},
        {"nickname",
         [&](INPerson& p) {
             // person leaves the name components unset, so they have to be created before the
             // nickname can be assigned.
             p.nameComponents = framework::PersonNameComponents{};
             p.nameComponents->nickname = bad;
         }},
        {"custom identifier", [&](INPerson& p) { p.customIdentifier = "\xC0\xAF"; }},
        {"contact identifier", [&](INPerson& p) { p.contactIdentifier = "\xED\xA0\x80"; }},
    };
    for (const auto& [place, change] : places) {
        SCOPED_TRACE(place);
        INPerson broken = person("Bob", "+492");
        change(broken);
        EXPECT_FALSE(PersonManager::codePersons({person("Carl", "+493"), broken}).ok());
        auto capture = std::make_shared<LineCapture>();
        qvlogging::LoggerProvider::shared()->add(capture);
        // The broken person stands between two good ones. A save that wrote as it went and then
        // failed would leave Carl in the file, which the comparison with the earlier list would
        // show.
        PersonManager::saveList({person("Carl", "+493"), broken, person("Dora", "+494")});
        qvlogging::LoggerProvider::shared()->remove(capture);
        EXPECT_EQ(PersonManager::personList(), before);
        const auto lines = capture->lines();
        // Counted, not just searched for, so that a second copy of the line fails the test as
        // well.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error Writing Person Cache a person's text is not UTF-8"), 1);
    }
    // None of the failed saves may leave a partly written file beside the list.
    EXPECT_FALSE(std::filesystem::exists(PersonManager::personCacheURL()->string() + ".new"));
}

TEST_F(PersonManagerTest, Matching) {
    // Saved once for all rows, which only read it. It holds shared names with different labels, a
    // name that differs only in case, two persons with one number and one person without a handle.
    PersonManager::saveList({
        person("Ann Lee", "+4930 1", framework::INPersonHandleLabel::work),
        person("Ann Lee", "+4917 2", framework::INPersonHandleLabel::mobile),
        person("ann lee", "+4930 3"),
        person("Bob", "+4930 4"),
        person("Bobby", "+4930 4"),
        person("Carl", std::nullopt),
    });
    struct Row {
        std::vector<INPerson> suggested;
        std::vector<std::string> expected;
    };
    // The separator between a name and its label text when several matches share the name.
    const std::string sign = " \u2706 ";
    // names sorts the results but not the expected texts, so these must be listed in sorted order.
    // "Ann" finds the two "Ann Lee" entries but not "ann lee". The last row shows that an empty
    // name matches nobody, although an empty text is contained in every name.
    const std::vector<Row> rows = {
        // The same handle value matches whatever the names; another form
        // of the number does not.
        {{person("Someone", "+4930 3")}, {"ann lee|+4930 3"}},
        {{person("Someone", "+49303")}, {"Someone|+49303"}},
        // A suggestion with a handle decides alone.
        {{person("X", "+49 9"), person("Ann", std::nullopt)}, {"X|+49 9"}},
        // Names are contained case-sensitively; shared names get the label.
        {{person("Ann", std::nullopt)},
         {"Ann Lee" + sign + framework::L10n::numberCategoryMobile() + "|+4917 2",
          "Ann Lee" + sign + framework::L10n::numberCategoryWork() + "|+4930 1"}},
        // Two matches with one handle value collapse to the later one.
        {{person("Bob", std::nullopt)}, {"Bobby|+4930 4"}},
        {{person("Carl", std::nullopt)}, {"Carl|-"}},
        {{person("", std::nullopt)}, {}},
    };
    for (const auto& row : rows) EXPECT_EQ(names(PersonManager::personsForSuggestedPersons(row.suggested)), row.expected);
}

// Uses no fixture, as turning a label into text needs no person list.
TEST(PersonManagerLabelTest, LabelTexts) {
    namespace L = framework::INPersonHandleLabel;
    // No label gives an empty text, whereas the unrecognised label in the last check gives the
    // text for other.
    EXPECT_EQ(PersonManager::labelText(std::nullopt), "");
    EXPECT_EQ(PersonManager::labelText(std::string(L::home)), framework::L10n::numberCategoryPrivate());
    EXPECT_EQ(PersonManager::labelText(std::string(L::homeFax)), framework::L10n::numberCategoryFaxPrivate());
    // This label is shown as a fixed word and does not come from L10n like its neighbours.
    EXPECT_EQ(PersonManager::labelText(std::string(L::iPhone)), "iPhone");
    EXPECT_EQ(PersonManager::labelText(std::string("custom")), framework::L10n::numberCategoryOther());
}

}  // namespace
