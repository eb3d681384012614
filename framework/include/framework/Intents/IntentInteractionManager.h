#pragma once
// The system's objects as the assistant's intents, interactions and
// persons, and the ready-made shortcut lists. There is no assistant on the
// desktop: donations go to an AssistantDonations whose desktop form answers
// "assistant not available", and no shortcut can be made, so offering one
// does nothing. Persons of contacts carry the picture of the installed
// PersonPictureProvider (none without one). Stateless; any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/Contacts/Contact.h"
#include "framework/Intents/INPerson.h"
#include "framework/Intents/StatusIntents.h"

namespace framework {

struct StartCallIntent {
    int audioRoute = 0;               // unknown
    int destinationType = 1;          // normal
    std::vector<INPerson> contacts;
    int recordTypeForRedialing = 1;   // outgoing
    int callCapability = 1;           // audio call
    std::optional<std::string> suggestedInvocationPhrase;
    bool operator==(const StartCallIntent&) const = default;
};

struct SendMessageIntent {
    // Absent and empty differ to the handler: no list versus a list of none.
    std::optional<std::vector<INPerson>> recipients;
    int outgoingMessageType = 1;  // text
    std::optional<std::string> content;
    std::optional<std::string> speakableGroupName;
    std::optional<std::string> conversationIdentifier;
    std::optional<std::string> serviceName;
    std::optional<INPerson> sender;
    bool operator==(const SendMessageIntent&) const = default;
};

using Intent = std::variant<StartCallIntent, SendMessageIntent, UpdateStatusIntent, DNDChangeIntent>;

enum class InteractionDirection { unspecified = 0, outgoing = 1, incoming = 2 };

struct INInteraction {
    Intent intent;
    InteractionDirection direction = InteractionDirection::unspecified;
    bool operator==(const INInteraction&) const = default;
};

struct IntentInfo {
    std::string localizedTitle;
    Intent intent;
    bool operator==(const IntentInfo&) const = default;
};

// Where interactions would be donated. Answers the error text, or nothing
// on success.
class AssistantDonations {
public:
    virtual ~AssistantDonations() = default;
    virtual std::optional<std::string> donate(const INInteraction& interaction) = 0;
    virtual std::optional<std::string> deleteAllDonations() = 0;
    // The desktop's: no assistant.
    static std::shared_ptr<AssistantDonations> desktop();
};

// The person-handle label of a number's label text.
std::string personHandleLabel(const std::string& labelText);

// A person for one number of `contact`.
INPerson contactPerson(const Contact& contact, const std::string& number, const std::string& labelText,
                       std::optional<std::string> contactIdentifier, std::optional<std::vector<std::uint8_t>> image);
// A person for the contact's chat address; nothing without one.
std::optional<INPerson> contactPersonIM(Contact& contact, std::optional<std::string> contactIdentifier,
                                        std::optional<std::vector<std::uint8_t>> image);
// One person per number of every contact, in order.
std::vector<INPerson> persons(const std::vector<std::shared_ptr<Contact>>& contacts);
// The same persons handed to `sink` one at a time, none kept.
void forEachPerson(const std::vector<std::shared_ptr<Contact>>& contacts,
                   const std::function<void(const INPerson&)>& sink);
// A person for a chat address, named from the chat-name cache file (a JSON
// object of address to name) when it knows the address.
INPerson remotePerson(const std::string& imHandle, const std::optional<std::filesystem::path>& nameCacheFile);

struct IntentInteractionManager {
    IntentInteractionManager() = delete;

    static StartCallIntent startAudioCallIntent(const Contact& contact, const std::string& number,
                                                const std::string& labelText);
    static INInteraction startAudioCallInteraction(const Contact& contact, const std::string& number,
                                                   const std::string& labelText);
    static std::optional<SendMessageIntent> messageSendToIntentRaw(Contact& contact);
    static std::optional<INInteraction> messageSendToIntent(Contact& contact, InteractionDirection direction);
    static std::optional<SendMessageIntent> messageSendToMeIntentRaw(Contact& contact,
                                                                     std::optional<std::string> content);
    // The presence state as status and message; unknown makes none.
    static std::optional<INInteraction> updateStatusInteraction(Status status, std::optional<std::string> message);
    static INInteraction changeDNDStateInteraction(bool dndEnabled);
    static std::vector<IntentInfo> intentInfosForCallingContact(const Contact& contact);
    static std::vector<IntentInfo> intentInfosForStatusChange();
    static std::vector<IntentInfo> intentInfosForDND();
    static void deleteAllSiriDonates(AssistantDonations& donations);
    // Offering shortcuts: the desktop cannot make one, so nothing happens.
    static void presentSiriAdding(const std::vector<IntentInfo>& intents);
};

// Donations made after the user acted.
void donateMessageSend(Contact& contact, AssistantDonations& donations);
void donateUpdateStatus(Status status, std::optional<std::string> message, AssistantDonations& donations);

}  // namespace framework
