#pragma once
// Voice shortcuts that call a contact's numbers, and the donation of a call
// to the system assistant. The desktop has no assistant: its shortcut
// centre knows no shortcuts (the contact screens then show no shortcut
// section) and a donation is refused as not authorised. The matching rules
// are kept so that an assistant can be plugged in.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/Contacts/Contact.h"
#include "framework/Intents/IntentInteractionManager.h"

namespace app {

struct SiriShortcut {
    std::string uuid;
    std::string number;  // the handle of the contact's number it calls
    std::string invocationPhrase;
    bool operator==(const SiriShortcut&) const = default;
};

// One of the application's voice shortcuts as the assistant keeps it.
struct VoiceShortcut {
    std::string identifier;
    std::string invocationPhrase;
    std::optional<framework::Intent> intent;  // none: made from something else
};

// The assistant's store of voice shortcuts. Answers once, on its own queue.
class VoiceShortcutCentre {
public:
    virtual ~VoiceShortcutCentre() = default;
    // The shortcuts, or an error text.
    using Answer = std::function<void(std::optional<std::vector<VoiceShortcut>>, std::optional<std::string> error)>;
    virtual void allVoiceShortcuts(Answer answer) = 0;
    // The desktop's: no assistant, no shortcuts, answered at once.
    static std::shared_ptr<VoiceShortcutCentre> desktop();
};

enum class AssistantAuthorization { notDetermined, denied, restricted, authorized };

// The shortcuts among `shortcuts` that call one of the contact's numbers:
// a start-call person with the contact's identifier and the number's handle.
// One entry per matching shortcut, number and person, in that order.
std::vector<SiriShortcut> matchSiriShortcuts(const framework::Contact& contact,
                                             const std::vector<VoiceShortcut>& shortcuts);

// The contact's shortcuts, handed to `completion` on the centre's queue;
// nothing when the contact is gone by then.
void getSiriShortcuts(const std::shared_ptr<framework::Contact>& contact, VoiceShortcutCentre& centre,
                      std::function<void(std::vector<SiriShortcut>)> completion);

// Donates a call of the contact's number when the assistant is authorised
// (on the main queue); answers the authorisation it found. The desktop's
// authorisation is notDetermined: nothing is donated.
AssistantAuthorization donateIntenExtensionWith(const std::shared_ptr<framework::Contact>& contact,
                                                const std::string& number, const std::string& type,
                                                AssistantAuthorization authorization = AssistantAuthorization::notDetermined,
                                                std::shared_ptr<framework::AssistantDonations> donations = nullptr);

}  // namespace app
