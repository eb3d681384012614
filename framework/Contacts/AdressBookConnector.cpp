#include "framework/Contacts/AdressBookConnector.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "../UserDefaults/FrameworkLog.h"
#include "VCardReader.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"

namespace framework {

namespace {

namespace fs = std::filesystem;

struct Installed {
    std::mutex mutex;
    std::shared_ptr<AddressBook> book;
};

Installed& installed() {
    static auto* slot = new Installed();
    return *slot;
}

}  // namespace

AddressBook::AddressBook(Options options) : options_(std::move(options)) {}

AddressBook::Options AddressBook::processOptions() {
    Options options;
    options.folder = platform::xdgDataHome() / "calvoria" / "addressbook";
    return options;
}

std::shared_ptr<AddressBook> AddressBook::current() {
    auto& slot = installed();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.book) slot.book = std::make_shared<AddressBook>(processOptions());
    return slot.book;
}

void AddressBook::install(std::shared_ptr<AddressBook> book) {
    auto& slot = installed();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.book = std::move(book);
}

CNAuthorizationStatus AddressBook::authorizationStatus() const {
    return options_.status ? options_.status() : CNAuthorizationStatus::notDetermined;
}

void AddressBook::requestAccess(std::function<void()> answered) const {
    if (options_.prompt) {
        options_.prompt(std::move(answered));
    } else {
        answered();
    }
}

std::vector<AddressBookRecord> AddressBook::read(bool withPhotos) const {
    std::vector<AddressBookRecord> records;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(options_.folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".vcf" && it->is_regular_file(ec)) files.push_back(it->path());
    }
    if (ec) {
        // The enumeration failed: keep what was read.
        detail::frameworkLog().error(std::string("Error: ") + ec.category().name() + " " + std::to_string(ec.value()));
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const auto size = fs::file_size(file, ec);
        std::optional<platform::Error> failure;
        if (ec) {
            failure = platform::Error{ec.value(), ec.message()};
        } else if (size > contacts::kMaxVCardFileBytes) {
            failure = platform::Error{EFBIG, "file too large"};
        } else {
            std::ifstream in(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto cards = contacts::readVCards(text, {file.filename().string(), withPhotos, LocalContact::kMaxImageBytes});
            if (cards) {
                for (auto& card : cards.value()) records.push_back(std::move(card));
            } else {
                failure = cards.error();
            }
        }
        if (failure) {
            detail::frameworkLog().error(
                [&] { return "Skipping address-book file " + file.filename().string() + ": " + failure->message; });
        }
    }
    return records;
}

std::vector<AddressBookRecord> AddressBook::enumerateAll() const { return read(false); }

std::optional<AddressBookRecord> AddressBook::contact(const std::string& identifier) const {
    for (auto& record : read(true)) {
        if (record.identifier == identifier) return std::move(record);
    }
    return std::nullopt;
}

bool AdressBookConnector::hasPermission() {
    return AddressBook::current()->authorizationStatus() == CNAuthorizationStatus::authorized;
}

void AdressBookConnector::loadLocalAdressBookWithCompletion(
    bool requestAuthorizationIfNeeded,
    std::function<void(std::optional<std::vector<LocalContact::Ptr>>, bool)> completion) {
    auto fetch = [completion] {
        platform::GlobalQueue::async([completion] {
            auto contacts = std::make_shared<std::optional<std::vector<LocalContact::Ptr>>>(
                loadLocalContactsIgnoringAuthorization());
            platform::MainQueue::async([completion, contacts] { completion(std::move(*contacts), true); });
        });
    };
    const auto book = AddressBook::current();
    const auto status = book->authorizationStatus();
    if (status == CNAuthorizationStatus::notDetermined && requestAuthorizationIfNeeded) {
        book->requestAccess([book, completion, fetch] {
            if (book->authorizationStatus() == CNAuthorizationStatus::authorized) {
                fetch();
            } else {
                completion(std::nullopt, false);
            }
        });
        return;
    }
    if (status != CNAuthorizationStatus::authorized) {
        completion(std::nullopt, false);
        return;
    }
    fetch();
}

std::optional<std::vector<LocalContact::Ptr>> AdressBookConnector::loadLocalContactsIgnoringAuthorization() {
    const auto book = AddressBook::current();
    if (book->authorizationStatus() != CNAuthorizationStatus::authorized) return std::nullopt;
    std::vector<LocalContact::Ptr> contacts;
    for (const auto& record : book->enumerateAll()) contacts.push_back(LocalContact::make(record));
    return contacts;
}

std::optional<AddressBookRecord> AdressBookConnector::loadLocalContactsIgnoringAuthorization(
    const std::string& identifier) {
    const auto book = AddressBook::current();
    if (book->authorizationStatus() != CNAuthorizationStatus::authorized) return std::nullopt;
    return book->contact(identifier);
}

}  // namespace framework
