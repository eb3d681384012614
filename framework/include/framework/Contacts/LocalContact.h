#pragma once
// An address-book contact as a Contact: a snapshot of the record at the
// time of the fetch. Its picture is fetched again by identifier on first
// use, by whichever thread asks first, and then kept. No locks: not safe
// for concurrent change.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/Contacts/AddressBookRecord.h"
#include "framework/Contacts/Contact.h"

namespace framework {

class Kurzwahl;

class LocalContact : public Contact {
public:
    using Ptr = std::shared_ptr<LocalContact>;

    explicit LocalContact(const AddressBookRecord& record);
    static Ptr make(const AddressBookRecord& record) { return std::make_shared<LocalContact>(record); }

    // The speed-dial key that last linked to this contact.
    std::weak_ptr<Kurzwahl> lastLinkedKurzwahl;

    std::string uniqueIdentifier() const override { return uniqueIdentifier_; }
    PersonNameComponents nameComponents() const override { return nameComponents_; }
    std::optional<ContactImage> image() const override { return storedImage(); }
    std::vector<PhoneNumber::Ptr> phoneNumbers() const override { return phoneNumbers_; }
    PhoneNumber::Ptr storedIMHandle() override { return storedIMHandle_; }
    std::string sortString() const override { return sortString_; }
    void setSortString(std::string sortString) override { sortString_ = std::move(sortString); }
    // Fit for a picture, centred placeholder without one (loads the picture).
    ContentMode contentModeForImage() const override;
    std::optional<std::string> company() const override { return company_; }

    // The picture, fetched by identifier on first use.
    std::optional<ContactImage> storedImage() const;
    // A record's thumbnail; none without one or for empty data. Pictures
    // above kMaxImageBytes are dropped undecoded; bytes that are no picture
    // give none.
    static std::optional<ContactImage> image(const std::optional<AddressBookRecord>& record);
    static constexpr std::size_t kMaxImageBytes = 4u * 1024u * 1024u;

private:
    std::vector<PhoneNumber::Ptr> phoneNumbers_;
    std::string sortString_;
    std::string company_;
    PhoneNumber::Ptr storedIMHandle_;
    PersonNameComponents nameComponents_;
    std::string uniqueIdentifier_;
    mutable std::once_flag imageOnce_;
    mutable std::optional<ContactImage> storedImage_;
};

}  // namespace framework
