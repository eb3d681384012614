#pragma once
// A participant: a colleague on the telephone system as the PBX lists it,
// and a contact source. Built on one thread, then read from several; only
// the sort string is written afterwards.
//
// A company lists tens of thousands of colleagues, so a participant keeps
// its texts in one block and its numbers in another, and makes the number
// and chat-handle objects at each read (new objects each time).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Contacts/Contact.h"
#include "framework/Contacts/PackedNumbers.h"
#include "framework/Contacts/PackedTexts.h"
#include "framework/Contacts/QVCacheable.h"

namespace framework {

class Participant : public Contact {
public:
    using Ptr = std::shared_ptr<Participant>;

    // The identifier prefix, part of the stored format of the contact index.
    static constexpr const char* kIdentifierPrefix = "Partipant-";

    struct LocalSerializationModel {
        std::optional<std::string> firstName, lastName, email;
        std::vector<PhoneNumber::Ptr> phoneNumbers;
        PhoneNumber::Ptr storedIMHandle;
        std::string sortString;
        std::int64_t participantID = 0;

        // "phoneNumbers", "sortString" and "participantID" are required;
        // absent optionals are left out.
        nlohmann::ordered_json toJson() const;
        static platform::Result<LocalSerializationModel> fromJson(const nlohmann::ordered_json& json);
    };

    Participant(std::int64_t participantID, std::vector<PhoneNumber::Ptr> phoneNumbers, std::string sortString);
    static Ptr make(std::int64_t participantID, std::vector<PhoneNumber::Ptr> phoneNumbers, std::string sortString) {
        return std::make_shared<Participant>(participantID, std::move(phoneNumbers), std::move(sortString));
    }
    static Ptr make(const LocalSerializationModel& model);
    LocalSerializationModel localSerializationModel() const;
    static std::string defaultCacheKey() { return "Participant"; }

    // A later change keeps the identifier made by the constructors.
    std::int64_t participantID = 0;

    enum class Field { firstName, lastName, email, imAddress };
    static constexpr std::size_t kFieldCount = 4;
    std::optional<std::string> text(Field field) const { return texts_.get(static_cast<std::size_t>(field)); }
    // A chat address written here replaces a handle kept as given.
    void setText(Field field, std::optional<std::string_view> value);
    // All four at once, in the order of Field (one block made, not four).
    using Texts = PackedTexts<kFieldCount>::Texts;
    void setTexts(const Texts& texts);
    std::optional<std::string> firstName() const { return text(Field::firstName); }
    std::optional<std::string> lastName() const { return text(Field::lastName); }
    std::optional<std::string> email() const { return text(Field::email); }
    // The chat address as a handle of the usual shape (no label, not the
    // default); a handle of another shape is kept as given.
    void setIMHandle(const PhoneNumber::Ptr& handle);
    void setNumbers(const std::vector<PhoneNumber::Ptr>& numbers);
    // An internal number with exactly this text (no objects made).
    bool hasInternalNumber(std::string_view handle) const;

    // Contact.
    std::string uniqueIdentifier() const override;
    PersonNameComponents nameComponents() const override;
    std::optional<ContactImage> image() const override { return std::nullopt; }
    std::vector<PhoneNumber::Ptr> phoneNumbers() const override;
    PhoneNumber::Ptr storedIMHandle() override { return imHandle(); }
    std::string sortString() const override;
    void setSortString(std::string sortString) override;
    std::optional<std::string> company() const override { return std::nullopt; }

private:
    PhoneNumber::Ptr imHandle() const;

    std::int64_t identifierID_ = 0;
    // The texts' block leaves room after its flags that the sort form
    // takes: with it the record fills one allocation step less (a company
    // lists tens of thousands of colleagues).
    [[no_unique_address]] PackedTexts<kFieldCount> texts_;
    // The sort string is nearly always the two name parts run together, in
    // one order or the other: then it is read from the texts and only which
    // order is kept; any other sort string is kept as given (in unusual_).
    enum class SortForm : std::uint8_t { stored, familyGiven, givenFamily };
    SortForm sortForm_ = SortForm::stored;
    void keepSortString(std::string sortString);
    PackedNumbers packedNumbers_;
    // What does not pack, which records from the PBX never hold: numbers of
    // free-text labels (then packedNumbers_ is empty), a chat handle of
    // another shape than the one made from imAddress, and a sort string
    // that is not the name parts run together. Apart, so that the usual
    // record pays one pointer for them.
    struct Unusual {
        std::vector<PhoneNumber::Ptr> numbers;
        PhoneNumber::Ptr imHandle;
        std::string sort;
    };
    Unusual& unusual();
    // Drops the part when none of them is left.
    void trimUnusual();
    std::unique_ptr<Unusual> unusual_;
};

}  // namespace framework
