#pragma once
// A speed-dial key: one button of the user's speed-dial grid, and a contact
// source. Keys are shared by reference between the speed-dial list, the
// contact index and the screens, so renumbering or a removal mark made
// through one holder shows in all. A key has no lock of its own.
//
// Identity: "Kzw" + button id + "kzw" + number; two keys are equal when
// their identifiers are (button id and number).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/Contacts/Contact.h"
#include "framework/Contacts/PackedTexts.h"
#include "framework/Contacts/QVCacheable.h"

namespace framework {

// Telephone state of a key's target.
enum class QVRKurzwahlPhoneState { available = 1, ringing = 2, unavailable = 3, unknown = 0 };
std::optional<QVRKurzwahlPhoneState> kurzwahlPhoneStateFromRawValue(long long raw) noexcept;

class Kurzwahl : public Contact, public std::enable_shared_from_this<Kurzwahl> {
public:
    using Ptr = std::shared_ptr<Kurzwahl>;

    // The persisted form; absent optionals are left out of the JSON.
    struct LocalSerializationModel {
        std::int64_t buttonID = 0;
        std::string name;
        std::optional<std::string> estimatedFullNumber;
        std::string number;
        bool isIntern = false;
        bool dialNow = false;
        std::optional<std::string> estimatedEmail;
        std::optional<std::string> imAddress;

        bool operator==(const LocalSerializationModel&) const = default;
        nlohmann::ordered_json toJson() const;
        // "buttonID", "name", "number", "isIntern", "dialNow" are required.
        static platform::Result<LocalSerializationModel> fromJson(const nlohmann::ordered_json& json);
    };

    Kurzwahl();
    static Ptr make() { return std::make_shared<Kurzwahl>(); }
    static Ptr make(const LocalSerializationModel& model);
    LocalSerializationModel localSerializationModel() const;
    static std::string defaultCacheKey() { return "kurzwahl"; }

    std::int64_t buttonID = 0;
    std::string name() const { return std::string(texts_.view(kName)); }
    // Also recomputes the sort string.
    void setName(std::string name);
    // The number the key dials, in the block of its texts (a string of its
    // own took 32 bytes a key beside its characters).
    std::string number() const { return std::string(texts_.view(kNumber)); }
    void setNumber(std::string_view number);
    // The three optional texts share one block with the name and the number
    // (a list holds tens of thousands of keys); each write rebuilds it.
    // An estimated full number that is the number (a key of an external
    // number) is not kept twice.
    std::optional<std::string> estimatedFullNumber() const {
        return fullIsNumber_ ? number() : texts_.get(kEstimatedFullNumber);
    }
    void setEstimatedFullNumber(std::optional<std::string_view> value);
    std::optional<std::string> estimatedEmail() const { return texts_.get(kEstimatedEmail); }
    void setEstimatedEmail(std::optional<std::string_view> value) { texts_.set(kEstimatedEmail, value); }
    std::optional<std::string> imAddress() const { return texts_.get(kIMAddress); }
    void setIMAddress(std::optional<std::string_view> value) { texts_.set(kIMAddress, value); }
    // isIntern and dialNow: at the end, beside the private flags.

    // Empties name and number; the key keeps its place and button id.
    void markAsRemoved();

    // Contact.
    std::string uniqueIdentifier() const override;
    PersonNameComponents nameComponents() const override;
    std::optional<ContactImage> image() const override { return std::nullopt; }
    // intern (+ a different, non-empty external full number) or main.
    std::vector<PhoneNumber::Ptr> phoneNumbers() const override;
    // Made from imAddress at each read (when it holds "@"), so that the
    // index's rebuild on a pool thread and a screen reading the key at once
    // only read it.
    PhoneNumber::Ptr storedIMHandle() override;
    std::string sortString() const override { return storedSort_ ? *storedSort_ : sortIsName_ ? name() : std::string(); }
    void setSortString(std::string sortString) override;
    std::optional<std::string> company() const override { return std::nullopt; }

    bool operator==(const Kurzwahl& other) const { return uniqueIdentifier() == other.uniqueIdentifier(); }

    // The contact of another source that owns the key's number (else its
    // estimated full number), looked up once at the first read and then
    // kept, found or not. A favourite or address-book contact found
    // remembers the key as its lastLinkedKurzwahl. Not guarded against two
    // first reads at once.
    std::shared_ptr<Contact> contact();
    void setContact(std::shared_ptr<Contact> contact) {
        linkedContact_ = std::move(contact);
        linked_ = true;
    }

private:
    static constexpr std::size_t kEstimatedFullNumber = 0;
    static constexpr std::size_t kEstimatedEmail = 1;
    static constexpr std::size_t kIMAddress = 2;
    // Always written, an empty name as absent.
    static constexpr std::size_t kName = 3;
    // Always present, empty or not.
    static constexpr std::size_t kNumber = 4;

    // The block leaves room after its flags that the key's four flags
    // take: the key then fills one allocation step less.
    [[no_unique_address]] PackedTexts<5> texts_;
    bool sortIsName_ : 1 = false;
    // Whether the estimated full number is the number (then absent from the texts).
    bool fullIsNumber_ : 1 = false;
    // Whether contact() has looked (linkedContact_ may hold none found). A
    // byte of its own: contact() sets it on the main thread while an index
    // rebuild on the pool reads the two bits above, which only the texts'
    // writers change.
    bool linked_ = false;

public:
    bool isIntern = false;
    bool dialNow = false;

private:
    std::shared_ptr<Contact> linkedContact_;
    // A key's sort string is nearly always its name: then only that is
    // noted; another sort string is kept as given.
    std::unique_ptr<std::string> storedSort_;
};

// A free button id for a new key: the smallest id from 1 up that no key
// has, or one more than the largest id when all of 1 .. largest are taken.
std::int64_t generateNewButtonId(const std::vector<Kurzwahl::Ptr>& keys);

// Moves the key at `source` to `destination`: the dragged key takes the
// drop position's id, every key in between moves one place toward the drag
// position with its neighbour's id. Keys change in place; the result is the
// list in button-id order. A position outside the list is refused: nothing
// changes, one error line, and the result is the list as given.
std::vector<Kurzwahl::Ptr> reorder(const std::vector<Kurzwahl::Ptr>& keys, std::size_t source,
                                                  std::size_t destination);

// The same key objects in ascending button id.
std::vector<Kurzwahl::Ptr> sortedByButtonID(const std::vector<Kurzwahl::Ptr>& keys);

}  // namespace framework
