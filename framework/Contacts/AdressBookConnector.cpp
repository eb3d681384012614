/*
 * Keeps an address book as a folder of vCard files and loads local contacts from it. One
 * process-wide AddressBook sits in a mutex-guarded slot; AdressBookConnector fetches it through
 * current(), checks its authorization and turns its records into LocalContact objects. AddressBook
 * itself reads and saves without asking for the status, so that check is up to its callers.
 * Loading with a completion reads the files on the global queue and delivers the contacts on the
 * main queue.
 */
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
    // Allocated once and never deleted, so the slot can still be used while other static objects
    // are destroyed at exit.
    static auto* slot = new Installed();
    return *slot;
}

// Text as a vCard value: backslash, comma, semicolon and line breaks escaped.
std::string escaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\' || c == ',' || c == ';') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            // A carriage return is dropped, so "a\r\nb" and "a\nb" give the same value, with one
            // escaped break. A raw break would end the vCard line early.
            out += "\\n";
        } else if (c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

// The TYPE parameter that reads back as the label; none for other labels.
std::string telTypesForLabel(const std::string& label) {
    static const std::pair<const char*, const char*> table[] = {
        {"home", "HOME"},         {"work", "WORK"},         {"mobile", "CELL"},       {"main", "MAIN"},
        {"other", "OTHER"},       {"pager", "PAGER"},       {"iPhone", "IPHONE"},     {"home fax", "HOME,FAX"},
        {"work fax", "WORK,FAX"}, {"other fax", "OTHER,FAX"}};
    // The match is exact and case-sensitive: "work fax" gives ";TYPE=WORK,FAX", while "Work" gives
    // a plain TEL line and its label is not written.
    for (const auto& [text, types] : table)
        if (label == text) return std::string(";TYPE=") + types;
    return "";
}

// The name becomes part of a path in save(). Without dots and slashes it can neither leave the
// folder nor clash with the hidden partial file.
bool isPlainStem(const std::string& name) {
    if (name.empty() || name.size() > 128) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string vCardText(const AddressBookRecord& record) {
    const auto& name = record.name;
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + escaped(record.identifier) + "\r\n";
    // The order is fixed by the format: family, given, middle, prefix, suffix. Missing parts stay
    // as empty fields, so that "Ann" with no other part gives "N:;Ann;;;". The separating
    // semicolons must stay outside escaped().
    text += "N:" + escaped(name.familyName.value_or("")) + ";" + escaped(name.givenName.value_or("")) + ";" +
            escaped(name.middleName.value_or("")) + ";" + escaped(name.namePrefix.value_or("")) + ";" +
            escaped(name.nameSuffix.value_or("")) + "\r\n";
    text += "FN:" + escaped(name.formatted()) + "\r\n";
    if (!record.organization.empty()) text += "ORG:" + escaped(record.organization) + "\r\n";
    for (const auto& number : record.phoneNumbers)
        text += "TEL" + telTypesForLabel(number.labelText) + ":" + escaped(number.value) + "\r\n";
    return text + "END:VCARD\r\n";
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
    // Built on first use, and again if install() was given a null book.
    if (!slot.book) slot.book = std::make_shared<AddressBook>(processOptions());
    return slot.book;
}

void AddressBook::install(std::shared_ptr<AddressBook> book) {
    auto& slot = installed();
    std::lock_guard<std::mutex> lock(slot.mutex);
    // Callers that already hold the former book keep it alive and go on using it.
    slot.book = std::move(book);
}

CNAuthorizationStatus AddressBook::authorizationStatus() const {
    return options_.status ? options_.status() : CNAuthorizationStatus::notDetermined;
}

// The callback carries no answer, so the caller has to ask for the status again. Without a prompt
// it runs before this method returns.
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
    // A folder that does not exist ends here too: the error is logged and the result is empty.
    if (ec) {
        // The enumeration failed: keep what was read.
        detail::frameworkLog().error(std::string("Error: ") + ec.category().name() + " " + std::to_string(ec.value()));
    }
    // Directory order is unspecified. Sorting keeps the order of the records stable, and with it
    // which one contact() finds when two share an identifier.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        // The size is checked before the file is read, so that one over the limit is not loaded
        // into memory; a file of exactly the limit is read. A failure skips this file alone.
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
    // Each lookup reads every file again, photos included, and compares the identifier in the
    // record, not the file name. The first match wins.
    for (auto& record : read(true)) {
        if (record.identifier == identifier) return std::move(record);
    }
    return std::nullopt;
}

// The identifier is also the file name, so saving a record again replaces its earlier card.
platform::Result<void> AddressBook::save(const AddressBookRecord& record) const {
    if (!isPlainStem(record.identifier)) return platform::Error{EINVAL, "contact identifier is no plain file name"};
    std::error_code ec;
    if (!platform::createPrivateFolders(options_.folder, ec)) return platform::Error{ec.value(), ec.message()};
    // Written beside the target and renamed over it, so that a reader never
    // meets half a card.
    const auto target = options_.folder / (record.identifier + ".vcf");
    // The extension is ".partial", so read() passes over a leftover file. Being in the same folder
    // keeps the rename within one file system.
    const auto partial = options_.folder / ("." + record.identifier + ".vcf.partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << vCardText(record);
        // Flushing brings out errors of buffered writes, and a failed open ends up here as well.
        // The block closes the stream before the rename.
        if (!out.flush()) {
            fs::remove(partial, ec);
            return platform::Error{EIO, "the contact file could not be written"};
        }
    }
    fs::rename(partial, target, ec);
    if (ec) {
        // A second error code, so that the cleanup does not overwrite the rename's error, which is
        // returned.
        std::error_code ignored;
        fs::remove(partial, ignored);
        return platform::Error{ec.value(), ec.message()};
    }
    return {};
}

bool AdressBookConnector::hasPermission() {
    return AddressBook::current()->authorizationStatus() == CNAuthorizationStatus::authorized;
}

// On success the completion runs on the main queue. A refusal calls it directly, on the calling
// thread or on whichever thread the prompt answers. Its flag tells whether access was granted when
// the load began.
void AdressBookConnector::loadLocalAdressBookWithCompletion(
    bool requestAuthorizationIfNeeded,
    std::function<void(std::optional<std::vector<LocalContact::Ptr>>, bool)> completion) {
    auto fetch = [completion] {
        platform::GlobalQueue::async([completion] {
            // Held by a shared pointer, so that copying the closure does not copy the list and the
            // completion can take it by move.
            auto contacts = std::make_shared<std::optional<std::vector<LocalContact::Ptr>>>(
                loadLocalContactsIgnoringAuthorization());
            platform::MainQueue::async([completion, contacts] { completion(std::move(*contacts), true); });
        });
    };
    const auto book = AddressBook::current();
    const auto status = book->authorizationStatus();
    if (status == CNAuthorizationStatus::notDetermined && requestAuthorizationIfNeeded) {
        // The load takes current() anew and checks again, so a book replaced or access withdrawn
        // in between gives nullopt together with `true`.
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

// Despite its name it does check the status: nullopt means no access, an empty list means access
// but no contacts. The records come without photos.
std::optional<std::vector<LocalContact::Ptr>> AdressBookConnector::loadLocalContactsIgnoringAuthorization() {
    const auto book = AddressBook::current();
    if (book->authorizationStatus() != CNAuthorizationStatus::authorized) return std::nullopt;
    std::vector<LocalContact::Ptr> contacts;
    for (const auto& record : book->enumerateAll()) contacts.push_back(LocalContact::make(record));
    return contacts;
}

// Here nullopt stands for both no access and an unknown identifier. Unlike the list, this record
// is read with its photo.
std::optional<AddressBookRecord> AdressBookConnector::loadLocalContactsIgnoringAuthorization(
    const std::string& identifier) {
    const auto book = AddressBook::current();
    if (book->authorizationStatus() != CNAuthorizationStatus::authorized) return std::nullopt;
    return book->contact(identifier);
}

}  // namespace framework
