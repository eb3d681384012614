/*
 * Turns contacts, phone numbers and status choices into the persons, intents and interactions that
 * describe a call, a chat message or a status change. A contact's names, handle and picture are
 * first gathered into an INPerson, an intent is built around it, and the intent is then wrapped in
 * an INInteraction with a direction. The free donate functions at the end run that chain and hand
 * the result to an AssistantDonations, where a returned text means failure and goes to the log. A
 * missing chat address or an unknown status ends the chain early with an empty optional, and
 * nothing is donated.
 */
#include "framework/Intents/IntentInteractionManager.h"

#include <fstream>
#include <sstream>

#include "../UserDefaults/FrameworkLog.h"
#include "BoundedJson.h"
#include "framework/Intents/PersonPictureProvider.h"
#include "framework/L10n/L10n.h"

namespace framework {

namespace {

// Both calls answer with an error text, where an empty optional would mean success. With this
// implementation the donate functions below therefore log an error whenever they have an
// interaction to hand over.
class DesktopDonations final : public AssistantDonations {
public:
    std::optional<std::string> donate(const INInteraction&) override { return "assistant not available"; }
    std::optional<std::string> deleteAllDonations() override { return "assistant not available"; }
};

// The label text of a number: its display text, "unknown" without one.
std::string labelTextOf(const PhoneNumber& number) { return number.labelValue(); }

// Tested before the name cache is read into memory: a file of exactly 4194304 bytes is still read,
// a larger one is ignored.
constexpr std::size_t kMaxNameCacheSize = 4 * 1024 * 1024;

// The picture bytes a person carries.
std::optional<std::vector<std::uint8_t>> intentPersonImage(std::optional<PersonPicture> picture) {
    // Only the bytes go on into the person; the picture's width and height are dropped here.
    if (!picture) return std::nullopt;
    return std::move(picture->bytes);
}

}  // namespace

std::shared_ptr<AssistantDonations> AssistantDonations::desktop() { return std::make_shared<DesktopDonations>(); }

// Turns a label text into a handle label by comparing it with what L10n returns at the moment of
// the call; a text equal to none of the categories becomes other. The categories are tried in
// order and the first match wins. Private, work and mobile also accept a numbered second entry,
// while the fax and pager texts must match exactly.
std::string personHandleLabel(const std::string& labelText) {
    namespace L = INPersonHandleLabel;
    // Compared in place: the export asks this for every number it writes.
    const auto is = [&](const std::string& text, bool orSecond) {
        if (labelText == text) return true;
        // With a category text of "Mobile", six characters, "Mobile 2" passes: its size is 6 + 2,
        // it starts with the text and it ends in " 2". "Mobile 3" fails on the ending, and "Mobile
        // 1 2" fails on the size.
        return orSecond && labelText.size() == text.size() + 2 && labelText.starts_with(text) &&
               labelText.ends_with(" 2");
    };
    if (is(L10n::numberCategoryPrivate(), true)) return L::home;
    if (is(L10n::numberCategoryWork(), true)) return L::work;
    if (is(L10n::numberCategoryFaxPrivate(), false)) return L::homeFax;
    if (is(L10n::numberCategoryFaxWork(), false)) return L::workFax;
    if (is(L10n::numberCategoryPager(), false)) return L::pager;
    if (is(L10n::numberCategoryMobile(), true)) return L::mobile;
    return L::other;
}

// The number and its label text are taken as given and not looked up in the contact, so the caller
// must pass values that belong together.
INPerson contactPerson(const Contact& contact, const std::string& number, const std::string& labelText,
                       std::optional<std::string> contactIdentifier, std::optional<std::vector<std::uint8_t>> image) {
    INPerson person;
    person.personHandle = INPersonHandle{number, INPersonHandleType::phoneNumber, personHandleLabel(labelText)};
    person.nameComponents = contact.nameComponents();
    person.displayName = contact.extendedDisplayName(2);
    person.image = std::move(image);
    person.contactIdentifier = std::move(contactIdentifier);
    return person;
}

// Without an imUser address there is no person, and callers have to handle the empty result. The
// contact's unique identifier goes into customIdentifier in each case, so the person can still be
// traced to its contact when no contactIdentifier is passed, as chatPersonForIntent does.
std::optional<INPerson> contactPersonIM(Contact& contact, std::optional<std::string> contactIdentifier,
                                        std::optional<std::vector<std::uint8_t>> image) {
    const auto address = contact.imUser();
    if (!address) return std::nullopt;
    INPerson person;
    person.personHandle = INPersonHandle{address, INPersonHandleType::unknown, std::string(INPersonHandleLabel::other)};
    person.nameComponents = contact.nameComponents();
    person.displayName = contact.extendedDisplayName(2);
    person.image = std::move(image);
    person.contactIdentifier = std::move(contactIdentifier);
    person.customIdentifier = contact.uniqueIdentifier();
    return person;
}

// The persons of a contact differ in their handle alone, so its names are
// taken once for all its numbers.
void forEachPerson(const std::vector<std::shared_ptr<Contact>>& contacts,
                   const std::function<void(const INPerson&)>& sink) {
    for (const auto& contact : contacts) {
        const auto numbers = contact->phoneNumbers();
        if (numbers.empty()) continue;
        // One object serves all numbers of the contact, and only its handle is replaced before
        // each sink call. The sink sees a reference to it, so a sink that keeps a person must copy
        // it, as persons does with push_back. A contact with three numbers gives three calls; no
        // picture is set.
        INPerson person;
        person.nameComponents = contact->nameComponents();
        person.displayName = contact->extendedDisplayName(2);
        person.contactIdentifier = contact->uniqueIdentifier();
        for (const auto& number : numbers) {
            person.personHandle = INPersonHandle{number->handle, INPersonHandleType::phoneNumber,
                                                 personHandleLabel(labelTextOf(*number))};
            sink(person);
        }
    }
}

// Holds all persons in memory at once. A caller that can take them singly can use forEachPerson
// directly, for instance to feed the sink form of PersonManager::saveList.
std::vector<INPerson> persons(const std::vector<std::shared_ptr<Contact>>& contacts) {
    std::vector<INPerson> out;
    forEachPerson(contacts, [&out](const INPerson& person) { out.push_back(person); });
    return out;
}

INPerson remotePerson(const std::string& imHandle, const std::optional<std::filesystem::path>& nameCacheFile) {
    INPerson person;
    person.personHandle = INPersonHandle{imHandle, INPersonHandleType::unknown, std::string(INPersonHandleLabel::other)};
    // The handle stands in as the name until the cache supplies a better one, so each failure
    // below just returns the person as it is.
    person.displayName = imHandle;
    if (!nameCacheFile) return person;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*nameCacheFile, ec);
    // file_size reports a missing file through ec instead of throwing, so having no cache file yet
    // ends here.
    if (ec || size > kMaxNameCacheSize) return person;
    std::ifstream in(*nameCacheFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    try {
        // A bound of 1 lets two containers be open at once, the outer object and one level inside
        // it; a third is refused.
        const auto names = detail::parseBoundedJson(text.str(), 1);
        // On a JSON value that is not an object, find returns end(), so it may run before the
        // is_object test. An entry whose value is not a string is passed over as well.
        if (auto found = names.find(imHandle); names.is_object() && found != names.end() && found->is_string())
            person.displayName = found->get<std::string>();
    } catch (const std::exception&) {
        // An unreadable cache names nobody.
    }
    return person;
}

StartCallIntent IntentInteractionManager::startAudioCallIntent(const Contact& contact, const std::string& number,
                                                               const std::string& labelText) {
    StartCallIntent intent;
    intent.contacts = {contactPerson(contact, number, labelText, contact.uniqueIdentifier(),
                                     intentPersonImage(PersonPictureProvider::picture(contact)))};
    return intent;
}

INInteraction IntentInteractionManager::startAudioCallInteraction(const Contact& contact, const std::string& number,
                                                                  const std::string& labelText) {
    StartCallIntent intent = startAudioCallIntent(contact, number, labelText);
    // The phrase has to be set before the intent goes into the interaction. startAudioCallIntent
    // itself sets none, so the intents in intentInfosForCallingContact go without one.
    intent.suggestedInvocationPhrase = L10n::siriShortcutExample(contact.displayName());
    return INInteraction{intent, InteractionDirection::unspecified};
}

namespace {

// The chat person of a contact for a send-message intent, with the log
// lines both intents write.
std::optional<INPerson> chatPersonForIntent(Contact& contact) {
    // The size is logged before the picture is moved into the person, because picture must not be
    // relied on after that move.
    auto picture = PersonPictureProvider::picture(contact);
    detail::frameworkLog().info("Image for " + (picture ? sizeDescription(*picture) : std::string("nil")) + " " +
                                contact.displayName());
    auto person = contactPersonIM(contact, std::nullopt, intentPersonImage(std::move(picture)));
    if (!person) detail::frameworkLog().info("No Participant for Donating");
    return person;
}

}  // namespace

// The contact is the recipient here. A person came back, so imUser had a value, and the same
// address serves as the person's handle and as the conversation identifier.
std::optional<SendMessageIntent> IntentInteractionManager::messageSendToIntentRaw(Contact& contact) {
    const auto person = chatPersonForIntent(contact);
    if (!person) return std::nullopt;
    SendMessageIntent intent;
    intent.recipients = std::vector<INPerson>{*person};
    intent.speakableGroupName = contact.displayName();
    intent.conversationIdentifier = contact.imUser();
    return intent;
}

std::optional<INInteraction> IntentInteractionManager::messageSendToIntent(Contact& contact,
                                                                           InteractionDirection direction) {
    auto intent = messageSendToIntentRaw(contact);
    if (!intent) {
        detail::frameworkLog().info("No Intent Generated.");
        return std::nullopt;
    }
    return INInteraction{*intent, direction};
}

std::optional<SendMessageIntent> IntentInteractionManager::messageSendToMeIntentRaw(Contact& contact,
                                                                                    std::optional<std::string> content) {
    const auto person = chatPersonForIntent(contact);
    if (!person) return std::nullopt;
    SendMessageIntent intent;
    // The reverse of messageSendToIntentRaw: the contact is the sender, and recipients is set to
    // an empty list rather than left unset.
    intent.recipients = std::vector<INPerson>{};
    intent.content = std::move(content);
    intent.speakableGroupName = contact.displayName();
    intent.conversationIdentifier = contact.imUser();
    intent.sender = *person;
    return intent;
}

std::optional<INInteraction> IntentInteractionManager::updateStatusInteraction(Status status,
                                                                               std::optional<std::string> message) {
    if (status == Status::unknown) return std::nullopt;
    UpdateStatusIntent intent;
    intent.status = status;
    // No message and an empty message end up the same, as an empty text with useOwnText false;
    // "Lunch" gives useOwnText true. The message must be stored first, since the next line reads
    // it back.
    intent.message = message.value_or("");
    intent.useOwnText = !intent.message->empty();
    return INInteraction{intent, InteractionDirection::outgoing};
}

INInteraction IntentInteractionManager::changeDNDStateInteraction(bool dndEnabled) {
    return INInteraction{DNDChangeIntent::withDnd(dndEnabled), InteractionDirection::outgoing};
}

std::vector<IntentInfo> IntentInteractionManager::intentInfosForCallingContact(const Contact& contact) {
    std::vector<IntentInfo> infos;
    // Each number goes through startAudioCallIntent, so the picture provider is asked again every
    // time: three numbers mean three requests for the same contact.
    for (const auto& number : contact.phoneNumbers()) {
        infos.push_back(IntentInfo{L10n::callToNumberOrName(number->handle),
                                   startAudioCallIntent(contact, number->handle, labelTextOf(*number))});
    }
    return infos;
}

std::vector<IntentInfo> IntentInteractionManager::intentInfosForStatusChange() {
    // The message stays unset in these choices, whereas updateStatusInteraction stores at least an
    // empty text.
    const auto statusIntent = [](Status status) {
        UpdateStatusIntent intent;
        intent.status = status;
        intent.useOwnText = false;
        return intent;
    };
    return {IntentInfo{L10n::imStatusOnline(), statusIntent(Status::online)},
            IntentInfo{L10n::imStatusAway(), statusIntent(Status::away)},
            IntentInfo{L10n::imStatusDnd(), statusIntent(Status::dnd)}};
}

std::vector<IntentInfo> IntentInteractionManager::intentInfosForDND() {
    // Title and flag are paired by hand, so a change of order has to move both together.
    return {IntentInfo{L10n::dndModeDeactivate(), DNDChangeIntent::withDnd(false)},
            IntentInfo{L10n::dndModeActivate(), DNDChangeIntent::withDnd(true)}};
}

void IntentInteractionManager::deleteAllSiriDonates(AssistantDonations& donations) {
    // The error ends here: it is logged, and the caller gets no sign of it.
    if (const auto error = donations.deleteAllDonations())
        detail::frameworkLog().error("deleteAllSiriDonates did fail: " + *error);
}

void IntentInteractionManager::presentSiriAdding(const std::vector<IntentInfo>&) {
    // A shortcut cannot be made from an intent on the desktop; the flow
    // ends where the platform refuses to make one.
}

void donateMessageSend(Contact& contact, AssistantDonations& donations) {
    const auto interaction = IntentInteractionManager::messageSendToIntent(contact, InteractionDirection::outgoing);
    // messageSendToIntent has already logged why there is no interaction. A successful donation
    // writes no line here, unlike in donateUpdateStatus.
    if (!interaction) return;
    if (const auto error = donations.donate(*interaction)) detail::frameworkLog().error("Error in DOnating: " + *error);
}

void donateUpdateStatus(Status status, std::optional<std::string> message, AssistantDonations& donations) {
    const auto interaction = IntentInteractionManager::updateStatusInteraction(status, std::move(message));
    // Status::unknown ends here without a log line.
    if (!interaction) return;
    if (const auto error = donations.donate(*interaction)) {
        detail::frameworkLog().error("Error in DOnating: " + *error);
    } else {
        detail::frameworkLog().info(" Did donate");
    }
}

}  // namespace framework
