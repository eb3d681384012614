// Publishing the own presence and loading other users' presence.

#include <utility>

#include <platform/TimeLimitedCompletion.h>

#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/MessageHandler.h"

namespace dazererkit {

const char* name(PepStateLoadingError error)
{
    switch (error) {
    case PepStateLoadingError::invalidUser: return "invalidUser";
    case PepStateLoadingError::invalidAppState: return "invalidAppState";
    case PepStateLoadingError::notInRoster: return "notInRoster";
    case PepStateLoadingError::wrongThread: return "wrongThread";
    case PepStateLoadingError::itemNotFound: return "itemNotFound";
    case PepStateLoadingError::genericPEPError: return "genericPEPError";
    case PepStateLoadingError::userMismatch: return "userMismatch";
    case PepStateLoadingError::unexpectedError: return "unexpectedError";
    }
    return "unexpectedError";
}

namespace {

PepStateLoadingError pepLoadErrorFromStatus(int32_t status)
{
    switch (status) {
    case -57: return PepStateLoadingError::notInRoster;
    case -58: return PepStateLoadingError::invalidUser;
    case -59: return PepStateLoadingError::invalidAppState;
    case -60: return PepStateLoadingError::itemNotFound;
    case -61: return PepStateLoadingError::genericPEPError;
    case -62: return PepStateLoadingError::userMismatch;
    case -34: return PepStateLoadingError::wrongThread;
    default: return PepStateLoadingError::unexpectedError;
    }
}

// Characters (code points) of a UTF-8 text, as the log line counts them.
std::size_t pepMessageCharacterCount(const std::optional<std::string>& text)
{
    if (!text) return 0;
    std::size_t count = 0;
    for (const unsigned char c : *text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

void MessageHandler::updateOwnPEPStatus(const PEPState& pepState)
{
    if (pepState.kind == PEPState::Kind::unknown) {
        DazErerLogger::error("Shuld not set own status do unknown");
        return;
    }
    updateOwnPEPStatus(pepState.globalPEPState(), pepState.text);
}

void MessageHandler::updateOwnPEPStatus(int32_t status, const std::optional<std::string>& statusText)
{
    runPublication([this, status, statusText] {
        DazErerLogger::info("Will Update status " + std::to_string(status) +
                            " messageLenght: " + std::to_string(pepMessageCharacterCount(statusText)));
        bridge_->storeGlobalStatusPepWithStatus(status, statusText);
        DazErerLogger::info("Will Reset Auto Global Status to online");
        const int32_t code = bridge_->storeAutoGlobalStatusPepWithStatus(1, std::nullopt, std::nullopt);
        DazErerLogger::info("Status Code of reset " + std::to_string(code));
        if (auto listener = delegate()) listener->pepStateCouldHaveChanged(ownUser());
    });
}

void MessageHandler::updateOwnAutoPEPStatus(int32_t status, const std::optional<std::string>& statusText,
                                            ChatDate validUntil)
{
    runPublication([this, status, statusText, validUntil] {
        bridge_->storeAutoGlobalStatusPepWithStatus(status, statusText, validUntil);
        if (auto listener = delegate()) listener->pepStateCouldHaveChanged(ownUser());
    });
}

void MessageHandler::updatePhoneStatus(PEPPhoneState status, std::optional<ChatDate> validUntil)
{
    runPublication([this, status, validUntil] {
        bridge_->storePhoneStatusPepWithStatus(static_cast<int32_t>(status), validUntil);
        if (auto listener = delegate()) listener->pepStateCouldHaveChanged(ownUser());
    });
}

void MessageHandler::runBoundedTask(AsyncTask::TaskController task, std::function<std::function<void()>()> work,
                                    std::function<void()> onTimeout)
{
    // The finishing step (a completion) runs before the queue is released,
    // so the next task starts only after it returned.
    auto bound = platform::TimeLimitedCompletion<std::function<void()>>::create(
        [release = std::move(task.taskHandler)](std::function<void()> finish) {
            finish();
            release();
        });
    bound->armOnMain(taskTimeout_, std::move(onTimeout));
    bound->complete(work());
}

void MessageHandler::pepStateInfo(const std::string& user, PepStateInfoCompletion completion)
{
    if (user.empty()) {
        completion(PepStateLoadingError::invalidUser);
        return;
    }
    const auto session = currentSession();
    if (!session) {
        completion(PepStateLoadingError::invalidAppState);
        return;
    }
    auto self = shared_from_this();
    pepStateQueue_.addTask(
        AsyncTask{[self, session = *session, user, completion](AsyncTask::TaskController task) {
            self->runBoundedTask(
                std::move(task),
                [self, session, user, completion]() -> std::function<void()> {
                    if (!self->inSession(session)) return [completion] { completion(PepStateLoadingError::invalidAppState); };
                    auto loaded = self->bridge_->loadGlobalStatusPepForUser(user);
                    if (!loaded) return [completion] { completion(PepStateLoadingError::unexpectedError); };
                    if (loaded->errorStatus < 0) {
                        return [completion, error = pepLoadErrorFromStatus(loaded->errorStatus)] { completion(error); };
                    }
                    return [completion, info = PEPStateInfo::fromLoaded(*loaded, self->now_())] { completion(info); };
                },
                [completion] {
                    DazErerLogger::warn("Presence load timed out");
                    completion(PepStateLoadingError::unexpectedError);
                });
        }},
        AsyncTaskQueue::Priority::high);
}

void MessageHandler::pepStatus(const std::string& user, std::function<void(std::optional<PEPState>)> completion)
{
    pepStateInfo(user, [completion = std::move(completion)](KitResult<PEPStateInfo, PepStateLoadingError> result) {
        if (result) {
            completion(result.value().manual);
        } else {
            completion(std::nullopt);
        }
    });
}

}  // namespace dazererkit
