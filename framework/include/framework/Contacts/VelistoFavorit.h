#pragma once
// A favourite: one entry of the user's private phone book on the PBX, and a
// contact source. Favourites are shared by reference between the list
// cache, the contact index and the screens; a favourite has no lock of its
// own and is changed from one thread at a time.
//
// The optional text fields of a new favourite hold the empty text, not the
// absence of a value: a write back to the server needs all eleven.

#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Contacts/Contact.h"
#include "framework/Contacts/PackedNumbers.h"
#include "framework/Contacts/PackedTexts.h"
#include "framework/Contacts/QVCacheable.h"

namespace framework {

class Kurzwahl;

// The 25 number kinds of the server's phone book, in raw-value order.
enum class ServerNumberType {
    unknown, work, work2, privat, privat2, other, other2, other3, other4, faxPrivate, faxWork, faxOther, isdn,
    pager, standard, mobile, mobile2, company, auto_, assistenz, radio, telex, textphone, callback, intern,
};
std::optional<ServerNumberType> serverNumberTypeFromRawValue(long long raw) noexcept;
const std::vector<ServerNumberType>& allServerNumberTypes();
// unknown -> unknown without text; every other kind -> the fixed label of its name.
VelistoHandleLabel label(ServerNumberType type);

class VelistoFavorit : public Contact {
public:
    using Ptr = std::shared_ptr<VelistoFavorit>;

    enum class Art : std::uint8_t { favorit = 0, search = 1 };

    struct LocalSerializationModel {
        std::string uniqueIdentifier;
        Art art = Art::favorit;
        std::optional<std::string> firstName, lastName, displayAs, company, address1, address2, postalCode, city,
            notes, email, imContact;
        std::vector<PhoneNumber::Ptr> telefonnummern;

        // "uniqueIdentifier", "art" (0 or 1) and "telefonnummern" are
        // required; a text field without value is left out.
        nlohmann::ordered_json toJson() const;
        static platform::Result<LocalSerializationModel> fromJson(const nlohmann::ordered_json& json);
    };

    explicit VelistoFavorit(std::string uniqueIdentifier);
    static Ptr make(std::string uniqueIdentifier) { return std::make_shared<VelistoFavorit>(std::move(uniqueIdentifier)); }
    static Ptr make(const LocalSerializationModel& model);
    LocalSerializationModel localSerializationModel() const;
    static std::string defaultCacheKey() { return "VelistoFavorit"; }

    // The speed-dial key that last linked this favourite (never owned).
    std::weak_ptr<Kurzwahl> lastLinkedKurzwahl;

    // The eleven text fields, in the order of the stored form.
    enum class Field { firstName, lastName, displayAs, company, address1, address2, postalCode, city, notes, email, imContact };
    static constexpr std::size_t kFieldCount = 11;
    std::optional<std::string> text(Field field) const { return texts_.get(static_cast<std::size_t>(field)); }
    void setText(Field field, std::optional<std::string_view> value) { texts_.set(static_cast<std::size_t>(field), value); }
    // All eleven at once, in the order of Field (one block made, not eleven);
    // the views read are valid until the favourite's next text write.
    using Texts = PackedTexts<kFieldCount>::Texts;
    Texts texts() const { return texts_.all(); }
    void setTexts(const Texts& texts) { texts_ = PackedTexts<kFieldCount>(texts); }
    std::optional<std::string> firstName() const { return text(Field::firstName); }
    std::optional<std::string> lastName() const { return text(Field::lastName); }
    std::optional<std::string> displayAs() const { return text(Field::displayAs); }
    std::optional<std::string> notes() const { return text(Field::notes); }
    std::optional<std::string> email() const { return text(Field::email); }
    std::optional<std::string> imContact() const { return text(Field::imContact); }

    // Set as a whole when the favourite is built; then through the number
    // operations below. Empty while the numbers are packed (packNumbers).
    std::vector<PhoneNumber::Ptr> telefonnummern;

    // For a favourite only read (an entry of the company's phone book, of
    // which a search lists tens of thousands): the numbers move into one
    // block, and phoneNumbers() makes them anew at each read. A number
    // operation unpacks them for good; a number it is given that is not in
    // the list by identity (read while they were packed, also by a caller
    // that runs several operations with the numbers of one such read) is
    // the first of the same text, kind, label and flag. Numbers that do not
    // pack stay as they are.
    void packNumbers();

    // From the first call on, the name components are the first name, last
    // name and display name as they stand (a new favourite has none); each
    // call recomputes the sort string from them.
    void fillNameComponents();

    // The number operations identify a number by object identity. A default
    // flag clears the flag of every other number.
    void addNumber(std::string handle, VelistoHandleLabel type, bool isDefault);
    // A number not in the list: the new one is appended.
    void update(const PhoneNumber::Ptr& number, std::string handle, VelistoHandleLabel type, bool isDefault);
    // A number not in the list: nothing changes.
    void deleteNumber(const PhoneNumber::Ptr& number);

    // Contact.
    std::string uniqueIdentifier() const override { return uniqueIdentifier_; }
    PersonNameComponents nameComponents() const override;
    std::optional<ContactImage> image() const override { return std::nullopt; }
    std::vector<PhoneNumber::Ptr> phoneNumbers() const override;
    // Made from imContact at each read (when it holds "@"): a favourite of a
    // list read by the index's rebuild on a pool thread and by a screen at
    // once is only read, and a large list keeps no handle per favourite.
    PhoneNumber::Ptr storedIMHandle() override;
    std::string sortString() const override { return sortString_; }
    void setSortString(std::string sortString) override { sortString_ = std::move(sortString); }
    std::optional<std::string> company() const override { return text(Field::company); }
    std::optional<std::string> city() const override { return text(Field::city); }
    std::optional<std::string> address1() const override { return text(Field::address1); }
    std::optional<std::string> address2() const override { return text(Field::address2); }
    std::optional<std::string> postalCode() const override { return text(Field::postalCode); }

private:
    void clearOtherDefaults(const PhoneNumber* keep);
    void unpackNumbers();
    // By identity; for a favourite ever packed, else by its values.
    std::vector<PhoneNumber::Ptr>::iterator findNumber(const PhoneNumber::Ptr& number);

    std::string uniqueIdentifier_;
    // The block leaves room after its flags that the kind and the flag
    // below take: a favourite then fills one allocation step less (a
    // search lists tens of thousands).
    [[no_unique_address]] PackedTexts<kFieldCount> texts_;
    bool named_ = false;
    // Numbers read while packed stay in callers' hands after the unpacking.
    bool everPacked_ = false;

public:
    Art art = Art::favorit;

private:
    std::string sortString_;
    PackedNumbers packedNumbers_;
};

}  // namespace framework
