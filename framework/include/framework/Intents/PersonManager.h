#pragma once
// The copy of the user's contacts that the send-message intent matches its
// recipients against: a file "Velisto_contacts.json" (a JSON array of
// persons) in the root of the edition's application-group container,
// replaced whole on every save (written beside it and renamed, so a reader
// in another process meets the old or the new list). Stateless; any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/Intents/INPerson.h"
#include "platform/Result.h"

namespace framework {

struct PersonManager {
    PersonManager() = delete;

    static constexpr const char* kFileName = "Velisto_contacts.json";
    // Lists beyond this size are not read.
    static constexpr std::size_t kMaxFileSize = 32 * 1024 * 1024;

    // The file's place; nothing when the container is not available.
    static std::optional<std::filesystem::path> personCacheURL();
    // Tests and tools: the folder to use in place of the edition's container
    // (nothing restores the container).
    static void setContainerForTesting(std::optional<std::filesystem::path> folder);

    static platform::Result<std::string> codePersons(const std::vector<INPerson>& persons);
    // Failures are logged, not reported.
    static void saveList(const std::vector<INPerson>& persons);
    // The same file from persons made one at a time: `eachPerson` hands
    // every person to the sink it is given, and each is written as it
    // comes, so a list of a few hundred thousand is never held whole.
    using PersonSink = std::function<void(const INPerson&)>;
    static void saveList(const std::function<void(const PersonSink&)>& eachPerson);
    static std::optional<std::vector<INPerson>> personList();
    // Persons sharing a display name get the text of their handle's label
    // after " \u2706 ".
    static std::vector<INPerson> typedNamedPersonList(const std::vector<INPerson>& list);
    static std::vector<INPerson> personsForSuggestedPersons(const std::vector<INPerson>& suggested);

    // The display text of a handle label ("" for none).
    static std::string labelText(const std::optional<std::string>& label);
};

}  // namespace framework
