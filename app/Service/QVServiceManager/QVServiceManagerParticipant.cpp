// The PBX's participants (the user's colleagues): seven days in the list
// cache, every obtained list handed to the contact index.

#include "QVLogging/Logger.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/ContactRecordConversions.h"
#include "VelistoRestConnector/ParticipantControllerRestController.h"

namespace app {

framework::ContactMappingService& QVServiceManager::contactIndex() const {
    return env_.contactIndex ? *env_.contactIndex : framework::ContactMappingService::shared();
}

KurzwahlManager& QVServiceManager::kurzwahlManager() {
    std::lock_guard lock(mutex_);
    if (!kurzwahlManager_) kurzwahlManager_ = std::make_shared<KurzwahlManager>(weak_from_this());
    return *kurzwahlManager_;
}

void QVServiceManager::loadParticipants(bool force,
                                        std::function<void(ListLoadResult<framework::Participant>)> completion) {
    if (!hasValidCredentials()) {
        completion(framework::QVServiceManagerError::noUserData());
        return;
    }
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    loadCacheAndServer<framework::Participant>(
        listLoadContext(), kParticipantCacheLifetime, force, std::nullopt,
        [weakSelf](NetServiceCallback<framework::Participant> done) {
            if (auto self = weakSelf.lock()) {
                self->loadParticipantsFromServer(std::move(done));
            } else {
                done(std::nullopt, framework::QVServiceManagerError::noUserData());
            }
        },
        [weakSelf, completion = std::move(completion)](ListLoadResult<framework::Participant> result) {
            auto self = weakSelf.lock();
            if (result && self) {
                self->log().info("Did get " + std::to_string(result.value().content.size()) + " Participants");
                self->contactIndex().append(result.value().content);
                // Entries filed before the phone book was known may belong
                // to one of its members.
                self->timelines().refileEntries();
            }
            completion(std::move(result));
        });
}

void QVServiceManager::loadParticipantsFromServer(NetServiceCallback<framework::Participant> completion) {
    auto manager = restControllerManager();
    if (!manager) {
        completion(std::nullopt, framework::QVServiceManagerError::noUserData());
        return;
    }
    auto logger = env_.logger;
    // Each entry becomes its participant as soon as it is decoded, so the
    // answer's entries are never whole beside the participants made from
    // them. The participants are the answer queue's alone until the
    // completion hands them on.
    auto participants = std::make_shared<std::vector<framework::Participant::Ptr>>();
    manager->participantControllerRestController()->get(
        std::nullopt,
        [participants](velisto::ParticipantResponseDTO&& entry) {
            participants->push_back(framework::makeParticipant(entry));
        },
        [logger, participants, completion = std::move(completion)](velisto::RestResult<std::size_t> answer) {
            if (!answer) {
                // A failed list hands on none of the participants made before it failed.
                std::vector<framework::Participant::Ptr>().swap(*participants);
                completion(std::nullopt, framework::QVServiceManagerError::from(answer.error()));
                return;
            }
            participants->shrink_to_fit();
            logger->info("Did load " + std::to_string(participants->size()) + " Participants");
            completion(std::move(*participants), std::nullopt);
        });
}

}  // namespace app
