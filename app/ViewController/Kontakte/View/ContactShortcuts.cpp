/*
 * Finds the voice shortcuts that call one of a contact's numbers, and donates call interactions.
 * getSiriShortcuts() asks a VoiceShortcutCentre and passes the answer through
 * matchSiriShortcuts(); the desktop centre answers at once with an empty list.
 * donateIntenExtensionWith() is independent of that path and does its work later on the main
 * queue.
 */
#include "app/ViewController/Kontakte/View/ContactShortcuts.h"

#include "QVLogging/LoggerProvider.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

class DesktopVoiceShortcutCentre final : public VoiceShortcutCentre {
public:
    void allVoiceShortcuts(Answer answer) override { answer(std::vector<VoiceShortcut>{}, std::nullopt); }
};

}  // namespace

std::shared_ptr<VoiceShortcutCentre> VoiceShortcutCentre::desktop() {
    static const auto centre = std::make_shared<DesktopVoiceShortcutCentre>();
    return centre;
}

// A match needs a call intent, a person with the contact's identifier and a handle equal to the
// number's, character for character. One shortcut that names two of the contact's numbers yields
// two entries, and a handle the contact holds twice is reported twice.
std::vector<SiriShortcut> matchSiriShortcuts(const framework::Contact& contact,
                                             const std::vector<VoiceShortcut>& shortcuts) {
    std::vector<SiriShortcut> found;
    const std::string identifier = contact.uniqueIdentifier();
    for (const auto& shortcut : shortcuts) {
        for (const auto& number : contact.phoneNumbers()) {
            if (!number) continue;
            const auto* call = shortcut.intent ? std::get_if<framework::StartCallIntent>(&*shortcut.intent) : nullptr;
            if (!call) continue;
            for (const auto& person : call->contacts) {
                if (person.contactIdentifier != identifier) continue;
                if (!person.personHandle || person.personHandle->value != number->handle) continue;
                found.push_back({shortcut.identifier, number->handle, shortcut.invocationPhrase});
            }
        }
    }
    return found;
}

void getSiriShortcuts(const std::shared_ptr<framework::Contact>& contact, VoiceShortcutCentre& centre,
                      std::function<void(std::vector<SiriShortcut>)> completion) {
    // Only a weak reference waits for the answer: if the contact is gone by then, or was null,
    // completion is never called.
    std::weak_ptr<framework::Contact> weakContact = contact;
    centre.allVoiceShortcuts([weakContact, completion = std::move(completion)](
                                 std::optional<std::vector<VoiceShortcut>> shortcuts, std::optional<std::string> error) {
        const auto contact = weakContact.lock();
        if (!contact) return;
        if (error) qvlogging::LoggerProvider::shared()->error(*error);
        // An error is only logged; completion still runs, with no matches when the list is
        // missing.
        completion(matchSiriShortcuts(*contact, shortcuts.value_or(std::vector<VoiceShortcut>{})));
    });
}

AssistantAuthorization donateIntenExtensionWith(const std::shared_ptr<framework::Contact>& contact,
                                                const std::string& number, const std::string& type,
                                                AssistantAuthorization authorization,
                                                std::shared_ptr<framework::AssistantDonations> donations) {
    // The authorization passed in is returned unchanged in every case, so the result says nothing
    // about the donation, whose outcome is known only in the queued block.
    if (authorization != AssistantAuthorization::authorized || !contact || !donations) return authorization;
    platform::MainQueue::async([contact, number, type, donations] {
        const auto interaction = framework::IntentInteractionManager::startAudioCallInteraction(*contact, number, type);
        if (const auto error = donations->donate(interaction))
            qvlogging::LoggerProvider::shared()->error("Interaction donation failed: " + *error);
        else
            qvlogging::LoggerProvider::shared()->info("Successfully donated interaction");
    });
    return authorization;
}

}  // namespace app
