#include "LongConversation.h"

#include <chrono>

#include "DazErerKit/UUID.h"
#include "dazerer/appRepository/AppRepository.h"
#include "dazerer/interfaceApp/StoreTransaction.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/Keychain/QZKeychain.h"

namespace localpbx {

std::string longConversationText(int i) {
    return "Message " + std::to_string(i + 1) + (i % 5 == 0 ? " of a long day, with a line that wraps in the bubble" : "");
}

bool seedLongConversation(const std::string& partner, int count) {
    framework::ChatStartSettings settings;
    auto loaded = framework::QZKeychain::shared().imSetupData(true, settings);
    if (!loaded.setupData()) return false;
    framework::ChatRepository repository;
    if (!repository.openStore(loaded.setupData()->respositoryPath, loaded.setupData()->dbPassPhrase)) return false;
    const auto now = dazererkit::ChatDate::clock::now();
    // One transaction: a commit per message would take minutes.
    auto* store = duzi::AppRepository::getStore();
    bool stored = store && store->beginTransaction() == 0;
    for (int i = 0; i < count && stored; ++i) {
        // Every seventh message is the user's reply.
        const bool incoming = i % 7 != 6;
        auto message = framework::createMessage(repository, longConversationText(i),
                                                dazererkit::UUID::timeBased().uuidString(), partner, incoming, false,
                                                now - std::chrono::seconds(3 * (count - i)));
        stored = message != nullptr;
        if (!stored) break;
        if (i == 0) {
            stored = repository.save(message).ok();
            continue;
        }
        // The rest go to the database directly: a save through the
        // repository also puts the message into the cached conversation,
        // a copy of its whole list each time.
        message->setConversationName(partner);
        auto text = dazererkit::detail::repositoryMirrorText(message->codingMirror().jsonText());
        stored = text && !duzi::StoreTransaction::failed(dazererkit::AppRepositoryBridge::insertEvent(
                             partner, message->eventIdentifier().uuidString(), *text));
    }
    stored = stored && store->commitTransaction() == 0;
    if (store && !stored) store->rollbackTransaction();
    repository.closeStore();
    return stored;
}

}  // namespace localpbx
