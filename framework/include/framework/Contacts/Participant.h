#pragma once
// A participant: a colleague on the telephone system as the PBX lists it,
// and a contact source. Built on one thread, then read from several; only
// the sort string is written afterwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/Contacts/Contact.h"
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

    std::optional<ContactImage> defaultImageData;
    // Set by the constructors only: a later participantID keeps it.
    std::string identifier;
    std::int64_t participantID = 0;
    std::optional<std::string> firstName, lastName, email;
    std::optional<ContactImage> imageData;
    std::vector<PhoneNumber::Ptr> numbers;
    PhoneNumber::Ptr imHandle;

    // Contact.
    std::string uniqueIdentifier() const override { return identifier; }
    PersonNameComponents nameComponents() const override;
    std::optional<ContactImage> image() const override { return imageData; }
    std::vector<PhoneNumber::Ptr> phoneNumbers() const override { return numbers; }
    PhoneNumber::Ptr storedIMHandle() override { return imHandle; }
    std::string sortString() const override { return sortString_; }
    void setSortString(std::string sortString) override { sortString_ = std::move(sortString); }
    std::optional<ContactImage> defaultImage() const override { return defaultImageData; }
    std::optional<std::string> company() const override { return std::nullopt; }

private:
    std::string sortString_;
};

}  // namespace framework
