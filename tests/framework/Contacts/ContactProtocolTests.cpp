// The contact protocol's shared members, number labels and phone numbers,
// and the comparable forms of a number.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ContactsTestSupport.h"
#include "framework/Contacts/Contact.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/L10n/L10n.h"

using namespace framework;

namespace {

// A contact whose requirements the test sets directly.
class TestContact final : public Contact {
public:
    // The overrides below read these fields on each call, so a test may change them between two
    // checks on the same object.
    PersonNameComponents name;
    std::optional<std::string> organisation;
    std::vector<PhoneNumber::Ptr> numbers;
    // Null unless a test sets it, which stands for a contact without a chat address of its own.
    PhoneNumber::Ptr stored;
    std::string sort;

    // The same for every TestContact, so two of them cannot be told apart by identifier.
    std::string uniqueIdentifier() const override { return "test"; }
    PersonNameComponents nameComponents() const override { return name; }
    std::optional<ContactImage> image() const override { return std::nullopt; }
    std::vector<PhoneNumber::Ptr> phoneNumbers() const override { return numbers; }
    PhoneNumber::Ptr storedIMHandle() override { return stored; }
    std::string sortString() const override { return sort; }
    void setSortString(std::string s) override { sort = std::move(s); }
    std::optional<std::string> company() const override { return organisation; }
};


// Keeps an absent part (nullopt) and an empty one ("") apart, since the display-name rows try
// both.
PersonNameComponents names(std::optional<std::string> given, std::optional<std::string> family,
                           std::optional<std::string> nickname = std::nullopt) {
    PersonNameComponents name;
    name.givenName = std::move(given);
    name.familyName = std::move(family);
    name.nickname = std::move(nickname);
    return name;
}

class ContactProtocolTest : public contactstest::ContactsFixture {};

// Several words give the first letters of the first and the last: "ann may lee" becomes "AL". A
// single word gives up to three letters, but the whole word counts: "Ann-Kim" is "#" although it
// starts with three letters. A tab separates words, while a line break or a leading space leads to
// "#". Only blanks give an empty text.
TEST(ExtractInitialsTest, Table) {
    const std::pair<const char*, const char*> rows[] = {
        {"", "#"},          {"Ann Lee", "AL"},  {"ann may lee", "AL"}, {"Dr. Lee", "DL"}, {"Bob", "BOB"},
        {"Alice", "ALI"},   {"Max ", "MAX"},    {"ab1", "AB1"},        {"12345", "#"},    {"Ann-Kim", "#"},
        {" Anna", "#"},     {"   ", ""},        {"Ann\tLee", "AL"},    {"Ann  Lee", "AL"}, {"ann\nlee", "#"},
        {"\xc3\xa9mile z\xc3\xb6" "e", "\xc3\x89Z"},  // émile zöe -> ÉZ
        {"\xc3\xa9l\xc3\xa9onore", "\xc3\x89L\xc3\x89"},
    };
    for (const auto& [text, initials] : rows) EXPECT_EQ(extractInitials(text), initials) << "'" << text << "'";
}

// Empty name parts count as missing, so the row with three empty parts falls through to the
// company, and an empty company falls through to the localized "unknown". In the first row the
// personal name wins over the company.
TEST_F(ContactProtocolTest, DisplayNameChainAndSortStrings) {
    struct Row {
        PersonNameComponents name;
        std::optional<std::string> company;
        std::string displayName;
    };
    const Row rows[] = {
        {names("Ann", "Lee"), "ACME", "Ann Lee"},
        {names("", "Lee"), std::nullopt, "Lee"},
        {names("Ann", std::nullopt), std::nullopt, "Ann"},
        {names(std::nullopt, std::nullopt, "Reception"), std::nullopt, "Reception"},
        {names("", "", ""), "ACME", "ACME"},
        {{}, "", L10n::unknown()},
        {{}, std::nullopt, L10n::unknown()},
    };
    for (const Row& row : rows) {
        TestContact contact;
        contact.name = row.name;
        contact.organisation = row.company;
        EXPECT_EQ(contact.displayName(), row.displayName);
        // The argument makes no difference for these contacts, whichever source the name came
        // from.
        EXPECT_EQ(contact.extendedDisplayName(1), contact.extendedDisplayName(3));
        // Initials come from the display name and not from the name parts, so a contact known only
        // by its company gets the company's initials.
        EXPECT_EQ(contact.initials(), extractInitials(row.displayName));
    }
    TestContact ann;
    ann.name = names("Ann", "Lee");
    // The sort order is static state shared by the tests of this process; this one expects to find
    // the family name first and has to leave it that way.
    EXPECT_EQ(ContactSort::sortOrder(), ContactSort::Order::familyName);
    ann.calculateSortString();
    // The parts are joined without a separator: family name, given name, then the display name
    // "Ann Lee".
    EXPECT_EQ(ann.sortString(), "LeeAnnAnn Lee");
    ContactSort::setSortOrder(ContactSort::Order::givenName);
    // sortString() only returns the stored text, so a changed order shows after the string is
    // calculated again.
    ann.calculateSortString();
    EXPECT_EQ(ann.sortString(), "AnnLeeAnn Lee");
    // Puts the shared order back before the next test reads it.
    ContactSort::setSortOrder(ContactSort::Order::familyName);
    // Of the preference values tried only 2 selects the given name; the others, 7 included, fall
    // back to the family name.
    for (int preference : {0, 1, 3, 7}) EXPECT_EQ(ContactSort::orderForPreference(preference), ContactSort::Order::familyName);
    EXPECT_EQ(ContactSort::orderForPreference(2), ContactSort::Order::givenName);
    EXPECT_TRUE(ann.matches("lee"));
    // Matching ignores case and takes any part of the name, also across the blank: "N L" lies
    // inside "Ann Lee".
    EXPECT_TRUE(ann.matches("N L"));
    EXPECT_FALSE(ann.matches("Bob"));
}

TEST_F(ContactProtocolTest, DisplayNumbersAreShownButNotMatchedAsAContact) {
    TestContact contact;
    // The second and third entries are one number in two notations with different labels, which
    // the label lookup below depends on. The first is the only one labelled as a display number.
    contact.numbers = {PhoneNumber::phone("030 1111111", VelistoHandleLabel::simple(RawLabel::display)),
                       PhoneNumber::phone("+49 30 2222222", VelistoHandleLabel::simple(RawLabel::work)),
                       PhoneNumber::phone("0049 30 2222222", VelistoHandleLabel::simple(RawLabel::mobile)),
                       PhoneNumber::phone("201", VelistoHandleLabel::unknown("Desk"))};
    const auto forms = contact.allCompareHandles();
    EXPECT_EQ(forms.count(formatter->comparisonForm("030 1111111")), 0u);
    // Asked in national notation, although the contact holds the number only with its country
    // code: both sides go through the comparison form.
    EXPECT_EQ(forms.count(formatter->comparisonForm("030 2222222")), 1u);
    EXPECT_EQ(forms.count("201"), 1u);
    // Unlike the set of forms above, a direct question by number does find the display number, in
    // any notation.
    EXPECT_TRUE(contact.hasNumber("+49 (30) 1111111"));
    EXPECT_EQ(contact.getLabelValueForNumber("0301111111"), L10n::displayNumber());
    // The earlier of two matching numbers names the label.
    EXPECT_EQ(contact.getLabelValueForNumber("030 2222222"), L10n::numberCategoryWork());
    EXPECT_EQ(contact.getLabelValueForNumber("030 9999999"), std::nullopt);
    // The overload for a label asks whether one of the numbers carries exactly that label. The
    // free text counts, so "Desk" is found, but an unknown label without text is not.
    EXPECT_TRUE(contact.hasNumber(VelistoHandleLabel::unknown("Desk")));
    EXPECT_FALSE(contact.hasNumber(VelistoHandleLabel::unknown()));
    EXPECT_FALSE(contact.hasNumber(VelistoHandleLabel::simple(RawLabel::privat)));
}

TEST_F(ContactProtocolTest, ChatUserPrefersTheStoredAddress) {
    TestContact contact;
    contact.numbers = {PhoneNumber::phone("201", VelistoHandleLabel::simple(RawLabel::intern))};
    // Without a stored address a chat user can only be generated from a number, and that needs the
    // provisioning data set further down.
    EXPECT_FALSE(contact.messageable());  // no provisioning record
    EXPECT_TRUE(contact.generatedIMHandles().empty());
    authInfo = contactstest::pbxAuthInfo("ctx", "chat.test");
    installEnvironment();
    // Put together from the provisioned prefix "ctx", the internal number "201" and the chat
    // domain.
    EXPECT_EQ(contact.imUser(), "ctx201@chat.test");
    // Number 201 stays in place, so a generated address would still be possible; the stored one
    // takes precedence over it.
    contact.stored = PhoneNumber::imAdress("ann@elsewhere.test", VelistoHandleLabel::unknown());
    EXPECT_EQ(contact.imUser(), "ann@elsewhere.test");
    EXPECT_TRUE(contact.messageable());
}

TEST_F(ContactProtocolTest, ChatHandlesAreGeneratedOnlyForInternalDigitForms) {
    authInfo = contactstest::pbxAuthInfo("", "chat.test");
    installEnvironment();
    // Limit 3.
    EXPECT_EQ(PhoneNumber::generateIMHandles(std::vector<PhoneNumber::Ptr>{}), std::nullopt);
    EXPECT_EQ(PhoneNumber::generateIMHandles(PhoneNumber::phone("030 1234567", VelistoHandleLabel::unknown())),
              std::nullopt);
    // Two characters are within the limit, so it is the letter that rules this number out.
    EXPECT_EQ(PhoneNumber::generateIMHandles(PhoneNumber::phone("2a", VelistoHandleLabel::unknown())), std::nullopt);
    auto handles = PhoneNumber::generateIMHandles(
        {PhoneNumber::phone("201", VelistoHandleLabel::unknown()), PhoneNumber::phone("201", VelistoHandleLabel::simple(RawLabel::work))});
    ASSERT_TRUE(handles);
    ASSERT_EQ(handles->size(), 2u);  // duplicates stay
    EXPECT_EQ((*handles)[0]->handle, "201@chat.test");
    EXPECT_EQ((*handles)[0]->type, ContactHandleType::imAdress);
    EXPECT_EQ((*handles)[0]->label, VelistoHandleLabel::unknown());

    // The way back: the domain is cut off and the rest becomes a phone number, but only for the
    // provisioned domain. An address at another domain gives nothing.
    auto number = PhoneNumber::generatePhoneNumber("201@chat.test");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->handle, "201");
    EXPECT_EQ(number->type, ContactHandleType::phoneNumber);
    EXPECT_FALSE(PhoneNumber::generatePhoneNumber("201@other.test"));
}

TEST_F(ContactProtocolTest, LabelJsonFallbacks) {
    struct Row {
        const char* json;
        // Having no value means the JSON was refused, which differs from an accepted label that is
        // merely unknown.
        std::optional<VelistoHandleLabel> label;
    };
    // Any JSON object yields a label; only a value that is not an object is refused. Raw names are
    // case-sensitive, so "Mobile" is not recognized and the "unknown" text is used if it is a
    // string. A raw value or text of the wrong type is treated as missing, while an empty text is
    // kept as a text.
    const Row rows[] = {
        {R"({"raw":"mobile2"})", VelistoHandleLabel::simple(RawLabel::mobile2)},
        {R"({"raw":"auto"})", VelistoHandleLabel::simple(RawLabel::auto_)},
        {R"({"raw":"Mobile"})", VelistoHandleLabel::unknown()},
        {R"({"raw":"Mobile","unknown":"Car phone"})", VelistoHandleLabel::unknown("Car phone")},
        {R"({"raw":3,"unknown":"x"})", VelistoHandleLabel::unknown("x")},
        {R"({"unknown":null})", VelistoHandleLabel::unknown()},
        {R"({"unknown":""})", VelistoHandleLabel::unknown("")},
        {R"({"unknown":5})", VelistoHandleLabel::unknown()},
        {R"({})", VelistoHandleLabel::unknown()},
        {R"("mobile")", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VelistoHandleLabel::fromJson(nlohmann::ordered_json::parse(row.json)), row.label) << row.json;
    }
    EXPECT_EQ(VelistoHandleLabel::unknown().labelValue(), L10n::unknown());
    // An empty text is shown as it is; only a missing one is replaced by the localized word. That
    // is why the two labels must not compare equal.
    EXPECT_EQ(VelistoHandleLabel::unknown("").labelValue(), "");
    EXPECT_EQ(VelistoHandleLabel::simple(RawLabel::other3).labelValue(), L10n::numberCategoryOther() + " 3");
    EXPECT_EQ(VelistoHandleLabel::simple(RawLabel::mobile).toJson().dump(), R"({"raw":"mobile"})");
    // The missing text is written as an explicit null, which the rows above read back as the same
    // label.
    EXPECT_EQ(VelistoHandleLabel::unknown().toJson().dump(), R"({"unknown":null})");
    EXPECT_NE(VelistoHandleLabel::unknown(""), VelistoHandleLabel::unknown());
    // A free text is held apart from the label: copies compare by the text
    // and outlive the label they were copied from.
    auto copy = VelistoHandleLabel::simple(RawLabel::work);
    {
        const auto desk = VelistoHandleLabel::unknown("Desk");
        copy = desk;
        EXPECT_EQ(VelistoHandleLabel(desk), desk);
    }
    EXPECT_EQ(copy, VelistoHandleLabel::unknown("Desk"));
    EXPECT_EQ(copy.unknownText(), "Desk");
    EXPECT_NE(copy, VelistoHandleLabel::unknown("Desk 2"));
    EXPECT_NE(copy, VelistoHandleLabel::simple(RawLabel::work));
    copy = VelistoHandleLabel::simple(RawLabel::work);
    // Assigning a simple label also drops the free text held before.
    EXPECT_EQ(copy.unknownText(), std::nullopt);
    // Walks the enumeration by number, so its values must run from 0 without gaps. A label whose
    // raw name does not lead back to it, or whose caption is empty, fails here.
    for (int i = 0; i < kRawLabelCount; ++i) {
        const auto raw = static_cast<RawLabel>(i);
        EXPECT_EQ(rawLabelFromRawValue(rawValue(raw)), raw);
        EXPECT_FALSE(labelValue(raw).empty());
    }
}

TEST_F(ContactProtocolTest, PhoneNumberJson) {
    auto number = PhoneNumber::phone("030 1234567", VelistoHandleLabel::simple(RawLabel::work));
    number->isDefault = true;
    // Compared as text, so the order of the keys is fixed as well as their values.
    EXPECT_EQ(number->toJson().dump(),
              R"({"handle":"030 1234567","label":{"raw":"work"},"type":0,"isDefault":true})");
    auto back = PhoneNumber::fromJson(number->toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value()->handle, "030 1234567");
    EXPECT_EQ(back.value()->label, VelistoHandleLabel::simple(RawLabel::work));
    EXPECT_TRUE(back.value()->isDefault);
    EXPECT_NE(back.value(), number);  // identity, not value equality

    // Each entry has one fault: a missing isDefault, a type out of range, a label that is no
    // object, a numeric handle, a type given as text, and an array in place of the object. The
    // empty label object is not among the faults, since it reads as an unknown label.
    for (const char* bad : {R"({"handle":"1","label":{},"type":0})", R"({"handle":"1","label":{},"type":2,"isDefault":false})",
                            R"({"handle":"1","label":"work","type":0,"isDefault":false})",
                            R"({"handle":1,"label":{},"type":0,"isDefault":false})",
                            R"({"handle":"1","label":{},"type":"0","isDefault":false})", R"([])"}) {
        EXPECT_FALSE(PhoneNumber::fromJson(nlohmann::ordered_json::parse(bad))) << bad;
    }
    auto imAddress = PhoneNumber::fromJson(nlohmann::ordered_json::parse(R"({"handle":"a@b","label":{"unknown":null},"type":1,"isDefault":false})"));
    ASSERT_TRUE(imAddress);
    EXPECT_EQ(imAddress.value()->type, ContactHandleType::imAdress);
}

TEST_F(ContactProtocolTest, LabelsOnOfferAndDisplayForms) {
    const auto& all = VelistoHandleLabel::allCases();
    // The positions count as well as the content: the unknown label comes first, the standard one
    // at index 14, the internal one last.
    ASSERT_EQ(all.size(), 25u);
    EXPECT_EQ(all.front(), VelistoHandleLabel::unknown());
    EXPECT_EQ(all[14], VelistoHandleLabel::simple(RawLabel::standard));
    EXPECT_EQ(all.back(), VelistoHandleLabel::simple(RawLabel::intern));
    // These labels exist and numbers may carry them, but they are not in the list on offer.
    for (RawLabel hidden : {RawLabel::display, RawLabel::external, RawLabel::main}) {
        EXPECT_EQ(std::count(all.begin(), all.end(), VelistoHandleLabel::simple(hidden)), 0);
    }
    auto number = PhoneNumber::phone("0049 30 1234567", VelistoHandleLabel::simple(RawLabel::work));
    // With pretty printing off the number is returned just as it was entered, and e164() follows
    // the same switch.
    EXPECT_EQ(number->prettyPrintedNumber(), "0049 30 1234567");
    EXPECT_EQ(number->e164(), number->prettyPrintedNumber());
    // Switched after the number was created: the next call already returns the comparison form, so
    // the printed text is not fixed at creation.
    pretty = true;
    EXPECT_EQ(number->prettyPrintedNumber(), formatter->comparisonForm("030 1234567"));
    EXPECT_EQ(number->e164(), number->prettyPrintedNumber());
    // Compares comparison forms, so neither the notation nor the label matters, for a text as for
    // another number object.
    EXPECT_TRUE(number->entspricht("+49 30 1234567"));
    EXPECT_TRUE(number->entspricht(*PhoneNumber::phone("030 1234567", VelistoHandleLabel::simple(RawLabel::display))));
    EXPECT_FALSE(number->entspricht("030 7654321"));
}

// Comparable forms: alias prefixes and a participant's other number.
class CompareHandlesTest : public contactstest::ContactsFixture {
protected:
    // The prefixes and the participant lookup are filled in before installEnvironment() runs.
    // Three alias prefixes are set, so a number under one of them has two further forms with the
    // same ending.
    void SetUp() override {
        ContactsFixture::SetUp();
        aliasPrefixes = {"+49 30 1234", "+49 40 5555", "+49 89 777"};
        participant = std::make_shared<TestContact>();
        participant->numbers = {PhoneNumber::phone("030 9876543", VelistoHandleLabel::simple(RawLabel::display)),
                                PhoneNumber::phone("201", VelistoHandleLabel::simple(RawLabel::intern)),
                                PhoneNumber::phone("+49 30 1234201", VelistoHandleLabel::simple(RawLabel::external)),
                                PhoneNumber::phone("+49 30 1234299", VelistoHandleLabel::simple(RawLabel::external))};
        // Like the index's reverse map: the participant's numbers by their
        // comparison forms (never through compareHandles itself).
        participants = [this](std::string_view number) {
            // The numbers are read at each call, so a test that replaces them gets matching
            // answers. Leaving the loop at the first match lists the participant once, even if two
            // of its numbers have the same form.
            std::vector<std::shared_ptr<Contact>> owners;
            const std::string wanted = formatter->comparisonForm(number);
            for (const auto& own : participant->numbers) {
                if (formatter->comparisonForm(own->handle) == wanted) {
                    owners.push_back(participant);
                    break;
                }
            }
            return owners;
        };
        installEnvironment();
    }
    // Made anew by SetUp() for each test, with one display, one internal and two external numbers.
    std::shared_ptr<TestContact> participant;
};

TEST_F(CompareHandlesTest, AliasesAndParticipantNumbers) {
    using Set = std::set<std::string>;
    const std::string external = formatter->comparisonForm("+49 30 1234201");
    // The ending is cut off by the length of the prefix, so the form has to start with exactly
    // this text. Taking the ending from the formatter keeps the expected aliases in step with
    // however it groups the digits.
    ASSERT_EQ(external.rfind("+49 30 1234", 0), 0u) << external;
    const std::string tail = external.substr(std::string("+49 30 1234").size());
    const Set externalForms{external, "+49 40 5555" + tail, "+49 89 777" + tail};

    // A number of nobody: the comparison form, with aliases when it has one.
    const std::string other = formatter->comparisonForm("040 1231234");
    // No alias prefix fits and the participant does not own the number, so a single form remains.
    EXPECT_EQ(ContactMappingService::compareHandles("040 1231234"), Set{other});
    // The participant's internal number adds the first external number and its aliases.
    Set expected = externalForms;
    expected.insert("201");
    // The sets are compared whole: the participant's second external number, ending in 299, must
    // not appear.
    EXPECT_EQ(ContactMappingService::compareHandles("201"), expected);
    // Its external number adds the internal one.
    expected = externalForms;
    expected.insert("201");
    // Asking from the external side gives the same four forms as asking for "201".
    EXPECT_EQ(ContactMappingService::compareHandles("+49 30 1234201"), expected);
    // A display number never establishes the overlap.
    EXPECT_EQ(ContactMappingService::compareHandles("030 9876543"), Set{formatter->comparisonForm("030 9876543")});
}

TEST_F(CompareHandlesTest, ParticipantNumbersAreComparedAsStoredUnlessPrettyPrinted) {
    // The external number is stored in national notation on purpose, so its text differs from its
    // comparison form.
    participant->numbers = {PhoneNumber::phone("202", VelistoHandleLabel::simple(RawLabel::intern)),
                            PhoneNumber::phone("040 5555202", VelistoHandleLabel::simple(RawLabel::external))};
    const std::string normalised = formatter->comparisonForm("040 5555202");
    // Stored text "040 5555202" is not the comparison form: no overlap.
    auto forms = ContactMappingService::compareHandles("040 5555202");
    // The number asked for is spelled just like the stored one, yet the internal number stays out:
    // the comparison form of the question meets the raw stored text.
    EXPECT_EQ(forms.count("202"), 0u);
    // With pretty printing on, the stored number is compared in its normalised form. It now
    // overlaps with the question and brings in the internal number 202.
    pretty = true;
    installEnvironment();
    forms = ContactMappingService::compareHandles("040 5555202");
    EXPECT_EQ(forms.count("202"), 1u);
    EXPECT_EQ(forms.count(normalised), 1u);
}

}  // namespace
