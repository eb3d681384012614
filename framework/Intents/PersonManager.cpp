/*
 * Keeps a list of persons as a JSON file in the app group container and reads it back to resolve
 * suggested persons to stored ones. saveList writes the list a person at a time into a side file
 * and renames that over the old one, while personList reads the file whole and returns nothing if
 * it cannot be used. personsForSuggestedPersons filters that list, keeps one person per handle and
 * has typedNamedPersonList tell equal names apart by their number label. Reading and writing both
 * take their path from personCacheURL, where a folder set for testing goes before the edition's
 * container.
 */
#include "framework/Intents/PersonManager.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "../UserDefaults/FrameworkLog.h"
#include "BoundedJson.h"
#include "PersonText.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Edition/DavirazizuConfig.h"
#include "framework/L10n/L10n.h"
#include "platform/Base64.h"
#include "platform/Paths.h"

namespace framework {

namespace {

using nlohmann::json;

// Has three states: set is false and the edition's container counts, set is true with a folder
// that replaces it, or set is true without a folder, which means no container at all. The optional
// alone could not tell the first from the last. The mutex guards both other fields.
struct ContainerOverride {
    std::mutex mutex;
    bool set = false;
    std::optional<std::filesystem::path> folder;
};

ContainerOverride& containerOverride() {
    // Allocated once and never deleted, so the mutex stays usable for code that still runs while
    // static objects are destroyed at exit.
    static auto* value = new ContainerOverride;
    return *value;
}

// The edition's container, taken once per process.
const std::optional<std::filesystem::path>& editionContainer() {
    // The first result is kept even when it is empty, so a container that becomes available later
    // is not noticed by this process.
    static const auto container = platform::appGroupContainer(Davirazizu::config().appgroup());
    return container;
}

// Throws on an entry it cannot accept, and personList then gives up the whole list, not just that
// entry. A handle or name object that is absent or null is accepted and leaves its field unset.
INPerson personFromJson(const json& object) {
    using namespace keychainjson;
    expectObject(object, "person");
    INPerson person;
    person.displayName = requiredString(object, "displayName");
    if (auto handle = object.find("personHandle"); handle != object.end() && !handle->is_null()) {
        expectObject(*handle, "personHandle");
        INPersonHandle h;
        h.value = optionalString(*handle, "value");
        h.label = optionalString(*handle, "label");
        const auto type = requiredInteger(*handle, "type");
        // The range is tested before the cast, so a stored type of 7 becomes unknown instead of an
        // enum value without a name.
        h.type = (type >= 0 && type <= 2) ? static_cast<INPersonHandleType>(type) : INPersonHandleType::unknown;
        person.personHandle = h;
    }
    if (auto names = object.find("nameComponents"); names != object.end() && !names->is_null()) {
        expectObject(*names, "nameComponents");
        PersonNameComponents n;
        n.namePrefix = optionalString(*names, "namePrefix");
        n.givenName = optionalString(*names, "givenName");
        n.middleName = optionalString(*names, "middleName");
        n.familyName = optionalString(*names, "familyName");
        n.nameSuffix = optionalString(*names, "nameSuffix");
        n.nickname = optionalString(*names, "nickname");
        person.nameComponents = n;
    }
    if (auto image = optionalString(object, "image")) {
        person.image = platform::base64Decode(*image);
        // Without this throw, a damaged picture would pass as a person that has none.
        if (!person.image) throw DecodingError("image is not base64");
    }
    person.contactIdentifier = optionalString(object, "contactIdentifier");
    person.customIdentifier = optionalString(object, "customIdentifier");
    return person;
}

// A person without a handle and one whose handle has no value both give the empty text, so they
// share one key when personsForSuggestedPersons groups by handle.
std::string handleValue(const INPerson& person) {
    return person.personHandle && person.personHandle->value ? *person.personHandle->value : std::string();
}

// Whether stored person `p` is one of the suggested persons: the first
// suggestion with a handle (when `p` has one) or whose name `p`'s contains
// decides.
bool matches(const INPerson& p, const std::vector<INPerson>& suggested) {
    for (const auto& s : suggested) {
        if (s.personHandle && p.personHandle) return s.personHandle->value == p.personHandle->value;
        // An empty suggested name must be excluded, because find reports an empty text at position
        // 0 of every name. The stored name may be the longer one: a suggested "Kim" matches a
        // stored "Kim Office", but not the other way round.
        if (!s.displayName.empty() && p.displayName.find(s.displayName) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

void PersonManager::setContainerForTesting(std::optional<std::filesystem::path> folder) {
    auto& o = containerOverride();
    std::lock_guard lock(o.mutex);
    // Stays in force for the rest of the process. Passing no folder does not bring the edition's
    // container back; it makes personCacheURL return nothing.
    o.set = true;
    o.folder = std::move(folder);
}

std::optional<std::filesystem::path> PersonManager::personCacheURL() {
    {
        auto& o = containerOverride();
        std::lock_guard lock(o.mutex);
        // An override returns from inside the block, so the edition's container is not looked up
        // at all. Otherwise the lock is released before that lookup.
        if (o.set) return o.folder ? std::optional(*o.folder / kFileName) : std::nullopt;
    }
    const auto& container = editionContainer();
    if (!container) return std::nullopt;
    return *container / kFileName;
}

// The text of the list, a person at a time, as a document of the whole list
// dumps it: that document of every number of every contact (one person each)
// held several times the text, the program's largest peak once a large
// participant list came.
platform::Result<std::string> PersonManager::codePersons(const std::vector<INPerson>& persons) {
    std::string text = "[";
    for (const auto& person : persons) {
        // The text starts as "[", size 1, so a larger size means a person is already in it and a
        // comma is due. An empty list gives "[]".
        if (text.size() > 1) text += ',';
        if (!detail::appendPersonText(text, person)) return platform::Error{0, "a person's text is not UTF-8"};
    }
    text += ']';
    return text;
}

void PersonManager::saveList(const std::vector<INPerson>& persons) {
    saveList([&persons](const PersonSink& sink) {
        for (const auto& person : persons) sink(person);
    });
}

void PersonManager::saveList(const std::function<void(const PersonSink&)>& eachPerson) {
    const auto url = personCacheURL();
    if (!url) {
        detail::frameworkLog().info("Missing path to persist");
        return;
    }
    std::filesystem::path temporary = *url;
    // The side file lies in the same folder as the list, so the rename stays within one file
    // system, and a reader finds the old list until the new one is complete.
    temporary += ".new";
    // The text a person at a time, as a document of the whole list dumps
    // it; a person that cannot be written leaves the old list in place.
    std::optional<std::string> failure;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Written in pieces of about this size: one stream write a person
        // cost more than making its text.
        constexpr std::size_t kPiece = 64 * 1024;
        std::string text = "[";
        bool first = true;
        try {
            eachPerson([&](const INPerson& person) {
                // The producer cannot be told to stop, so after a failure the remaining persons
                // are ignored as they arrive.
                if (failure) return;
                // A flag is needed here, where codePersons can test the size: text is emptied
                // after each piece, and the next person would then lose its comma.
                if (!first) text += ',';
                first = false;
                if (!detail::appendPersonText(text, person)) {
                    failure = "Error Writing Person Cache a person's text is not UTF-8";
                    return;
                }
                // Tested after a whole person has been appended, so a piece can exceed 65536 bytes
                // by part of that person's text.
                if (text.size() >= kPiece) {
                    out.write(text.data(), static_cast<std::streamsize>(text.size()));
                    text.clear();
                }
            });
        } catch (const std::exception&) {
            failure = "Error Writing Person Cache the persons could not be made";
        }
        text += ']';
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // close flushes the last buffered bytes and marks the stream when that fails, so the test
        // of out has to follow it. A file that could not be opened shows up there too. An earlier
        // failure keeps its own message.
        out.close();
        if (!failure && !out) failure = "Error Writing Person Cache could not write " + temporary.string();
    }
    std::error_code ec;
    if (failure) {
        detail::frameworkLog().error(*failure);
        std::filesystem::remove(temporary, ec);
        return;
    }
    std::filesystem::rename(temporary, *url, ec);
    if (ec) {
        detail::frameworkLog().error("Error Writing Person Cache " + ec.message());
        return;
    }
    detail::frameworkLog().info("Did Persist Person Cache");
}

std::optional<std::vector<INPerson>> PersonManager::personList() {
    const auto url = personCacheURL();
    if (!url) return std::nullopt;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*url, ec);
    // A missing file, an oversized one and one that does not parse all give an empty optional,
    // while a stored "[]" gives an empty list, so callers can tell the two apart.
    if (ec || size > kMaxFileSize) return std::nullopt;
    std::ifstream in(*url, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    try {
        // A bound of 4 allows five open containers. The list as written needs three: the array, a
        // person, and its handle or names.
        const json list = detail::parseBoundedJson(text.str(), 4);
        if (!list.is_array()) return std::nullopt;
        std::vector<INPerson> persons;
        persons.reserve(list.size());
        for (const auto& entry : list) persons.push_back(personFromJson(entry));
        return persons;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Goes the opposite way to personHandleLabel, but not without loss: a number labelled with a
// category text plus " 2" comes back as the plain category. No label gives an empty text, an
// unfamiliar one the "other" category.
std::string PersonManager::labelText(const std::optional<std::string>& label) {
    if (!label) return "";
    namespace L = INPersonHandleLabel;
    if (*label == L::home) return L10n::numberCategoryPrivate();
    if (*label == L::work) return L10n::numberCategoryWork();
    if (*label == L::iPhone) return "iPhone";
    if (*label == L::mobile) return L10n::numberCategoryMobile();
    if (*label == L::main) return "Main";
    if (*label == L::homeFax) return L10n::numberCategoryFaxPrivate();
    if (*label == L::workFax) return L10n::numberCategoryFaxWork();
    if (*label == L::pager) return L10n::numberCategoryPager();
    return L10n::numberCategoryOther();
}

std::vector<INPerson> PersonManager::typedNamedPersonList(const std::vector<INPerson>& list) {
    // The map sorts by name, so the result is in name order and not in the order of the input. The
    // pointers refer into list, which must stay unchanged until the loop below is done.
    std::map<std::string, std::vector<const INPerson*>> groups;
    for (const auto& person : list) groups[person.displayName].push_back(&person);
    std::vector<INPerson> out;
    for (const auto& [name, members] : groups) {
        if (members.size() == 1) {
            out.push_back(*members.front());
            continue;
        }
        for (const INPerson* member : members) {
            if (!member->personHandle) {
                out.push_back(*member);
                continue;
            }
            INPerson typed;
            typed.personHandle = member->personHandle;
            typed.nameComponents = member->nameComponents;
            typed.image = member->image;
            typed.contactIdentifier = member->contactIdentifier;
            typed.customIdentifier = member->customIdentifier;
            typed.displayName = name + " \u2706 " + labelText(member->personHandle->label);
            out.push_back(std::move(typed));
        }
    }
    return out;
}

std::vector<INPerson> PersonManager::personsForSuggestedPersons(const std::vector<INPerson>& suggested) {
    const std::vector<INPerson> stored = personList().value_or(std::vector<INPerson>{});
    detail::frameworkLog().info("Persons in list: " + std::to_string(stored.size()));
    std::map<std::string, INPerson> byHandle;
    for (const auto& person : stored) {
        // When several stored persons share a handle, the later one in the file replaces the
        // earlier, so each handle yields one person.
        if (matches(person, suggested)) byHandle.insert_or_assign(handleValue(person), person);
    }
    std::vector<INPerson> collapsed;
    for (auto& [key, person] : byHandle) collapsed.push_back(std::move(person));
    auto result = typedNamedPersonList(collapsed);
    // With nothing stored that matches, or no readable list, the suggestions themselves are
    // returned, limited to those whose handle has a value.
    if (!result.empty()) return result;
    std::vector<INPerson> fallback;
    for (const auto& s : suggested) {
        if (s.personHandle && s.personHandle->value) fallback.push_back(s);
    }
    return fallback;
}

}  // namespace framework
