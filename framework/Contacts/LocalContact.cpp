/*
 * Builds a contact from an address book record and hands out its picture on demand. The
 * constructor copies names, numbers and the first Jabber address, while the picture waits for the
 * first storedImage() call, which fetches the record again by its identifier. What image() accepts
 * or refuses is then kept for the life of the object.
 */
#include "framework/Contacts/LocalContact.h"

#include "../UserDefaults/FrameworkLog.h"
#include "framework/Contacts/AdressBookConnector.h"

namespace framework {

namespace {

// Data a picture decoder would take: PNG, JPEG, GIF, BMP, WebP.
bool looksLikePicture(const ContactImage& data) {
    auto startsWith = [&](std::initializer_list<std::uint8_t> magic) {
        return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
    };
    if (startsWith({0x89, 'P', 'N', 'G'}) || startsWith({0xFF, 0xD8, 0xFF}) || startsWith({'G', 'I', 'F', '8'}) ||
        startsWith({'B', 'M'})) {
        return true;
    }
    // RIFF also wraps other formats, so bytes 8 to 11 must read WEBP; the size test keeps that
    // comparison inside the data.
    return startsWith({'R', 'I', 'F', 'F'}) && data.size() >= 12 && std::equal(data.begin() + 8, data.begin() + 12, "WEBP");
}

}  // namespace

LocalContact::LocalContact(const AddressBookRecord& record)
    : company_(record.organization), nameComponents_(record.name), uniqueIdentifier_(record.identifier) {
    for (const auto& number : record.phoneNumbers) {
        phoneNumbers_.push_back(PhoneNumber::phone(number.value, VelistoHandleLabel::unknown(number.labelText)));
    }
    for (const auto& address : record.instantMessageAddresses) {
        if (address.service != kInstantMessageServiceJabber) continue;
        storedIMHandle_ = PhoneNumber::imAdress(address.username, VelistoHandleLabel::unknown());
        break;
    }
    calculateSortString();
}

std::optional<ContactImage> LocalContact::storedImage() const {
    // Threads asking together wait for one load. An empty result is kept too, so a missing picture
    // is not looked up again.
    std::call_once(imageOnce_, [this] {
        storedImage_ = image(AdressBookConnector::loadLocalContactsIgnoringAuthorization(uniqueIdentifier_));
    });
    return storedImage_;
}

ContentMode LocalContact::contentModeForImage() const {
    return storedImage() ? ContentMode::scaleAspectFit : ContentMode::center;
}

std::optional<ContactImage> LocalContact::image(const std::optional<AddressBookRecord>& record) {
    if (!record || record->thumbnail.empty()) return std::nullopt;
    // A thumbnail of exactly kMaxImageBytes still passes.
    if (record->thumbnail.size() > kMaxImageBytes) return std::nullopt;
    detail::frameworkLog().info([&] { return "Size: " + std::to_string(record->thumbnail.size()); });
    if (!looksLikePicture(record->thumbnail)) return std::nullopt;
    return record->thumbnail;
}

}  // namespace framework
