// Call operations of the call manager: outgoing calls, answer, decline and
// hang-up.

#include <pjsipkit/calls/SIPCallManager.h>

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/calls/CallConference.h>
#include <pjsipkit/calls/DialledNumberLimit.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>
#include <string_view>

namespace sip {

namespace {

bool isDialable(unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '*' || c == '#' || c == '.' || c == '-' || c == '_';
}

bool isBlank(unsigned char c) { return std::isspace(c) || std::iscntrl(c); }

// A header name: a token of letters, digits and the few marks SIP allows.
bool isHeaderToken(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (unsigned char c : name) {
        if (!std::isalnum(c) && std::string_view("-.!%*_+`'~").find(static_cast<char>(c)) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// A header value on one line.
bool isHeaderValue(const std::string& value) {
    if (value.size() > 1024) return false;
    for (unsigned char c : value) {
        if (c == '\r' || c == '\n' || c == 0) return false;
    }
    return true;
}

// A number longer than any phone number or SIP user part is refused with
// one log line that does not quote it (blanks are not counted).
bool fitsDialLimit(const std::string& number, const char* function) {
    const auto characters =
        static_cast<std::size_t>(std::count_if(number.begin(), number.end(), [](unsigned char c) { return !isBlank(c); }));
    if (characters <= kMaxDialledNumberLength) return true;
    SIPLogger::shared().error(
        [characters] { return "Number of " + std::to_string(characters) + " characters refused: too long to dial"; },
        function);
    return false;
}

std::uint32_t processNumber() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

}  // namespace

Result<std::string> SIPCallManager::generateUri(const std::optional<CallAccount>& given, const std::string& number) {
    using R = Result<std::string>;
    const std::optional<CallAccount> account = given ? given : defaultAccount();
    if (!account || account->serverURL.empty()) return R::failure(SIPError::Code::missingAccount);
    // Only dialable characters reach the URI: blanks and control characters
    // are dropped (leading, trailing and inside, as a user types "030 1234"),
    // anything else refuses the number.
    std::string filtered;
    for (unsigned char c : number) {
        if (isBlank(c)) continue;
        if (!isDialable(c)) return R::failure(SIPError::Code::invalidNumberHandle);
        filtered.push_back(static_cast<char>(c));
    }
    if (filtered.empty()) return R::failure(SIPError::Code::invalidNumberHandle);
    if (!fitsDialLimit(filtered, "generateUri(account:number:)")) return R::failure(SIPError::Code::invalidNumberHandle);
    if (filtered.size() != number.size()) {
        SIPLogger::shared().info(
            [&] {
                return "filtered number: <" + number + "> -> <" + filtered + "> lenght: " +
                       std::to_string(number.size()) + " -> " + std::to_string(filtered.size());
            },
            "generateUri(account:number:)");
    }
    SIPStack* engine = stack();
    if (!engine) return R::failure(SIPError::Code::invalidSIPUri);
    return engine->callUri(filtered, account->serverURL, account->tls);
}

void SIPCallManager::initiateCall(const std::string& number, std::optional<CallAccount> account,
                                  const HeaderMap& headers, bool supressAudio, std::optional<UUID> uuid,
                                  std::function<void(Result<CallPtr>)> completion) {
    SIPLogger::shared().info([] { return "initiateCall ->"; }, "initiateCall(to:account:headers:supressAudio:uuid:completion:)");
    if (!completion) completion = [](Result<CallPtr>) {};
    if (!fitsDialLimit(number, "initiateCall(to:account:headers:supressAudio:uuid:completion:)")) {
        completion(Result<CallPtr>::failure(SIPError::Code::invalidNumberHandle));
        return;
    }
    for (const auto& [name, value] : headers) {
        if (!isHeaderToken(name) || !isHeaderValue(value)) {
            // A line break would let the value add headers of its own.
            SIPLogger::shared().error([] { return "Extra header for an outgoing call refused"; },
                                      "initiateCall(to:account:headers:supressAudio:uuid:completion:)");
            completion(Result<CallPtr>::failure(SIPError::Code::unknown));
            return;
        }
    }
    cleanupCallList();
    auto self = shared_from_this();
    auto place = [self, number, account = std::move(account), headers, supressAudio, uuid,
                  completion = std::move(completion)] {
        SIPLogger::shared().info([] { return "Switched to Worker Thread"; },
                                 "initiateCall(to:account:headers:supressAudio:uuid:completion:)");
        auto made = self->internalInitiateCall(number, account, headers, supressAudio, uuid);
        if (!made) {
            SIPLogger::shared().error([&] { return "Error in generateing Call with error: " + made.error().description(); },
                                      "initiateCall(to:account:headers:supressAudio:uuid:completion:)");
            completion(Result<CallPtr>::failure(made.error()));
            return;
        }
        completion(Result<CallPtr>::success(made.value()));
        SIPLogger::shared().info([] { return "startAudioIfNeeded"; },
                                 "initiateCall(to:account:headers:supressAudio:uuid:completion:)");
        if (auto start = self->mediaHooks().startAudioIfNeeded) start("initiateCall(to:account:headers:supressAudio:uuid:completion:)");
    };
    // The calls already there are held first, one after another; how their
    // holds end does not stop the new call.
    SIPDispatch::async([self, place = std::move(place)] {
        auto others = self->otherEstablishedCalls(-1);
        if (others.empty()) {
            SIPLogger::shared().info([] { return "Did Hold Calls before initiateCall"; },
                                     "initiateCall(to:account:headers:supressAudio:uuid:completion:)");
            return place();
        }
        self->holdCalls(std::move(others), [place](Result<void>) {
            SIPLogger::shared().info([] { return "Did Hold Calls before initiateCall"; },
                                     "initiateCall(to:account:headers:supressAudio:uuid:completion:)");
            SIPDispatch::async(place);
        });
    });
}

Result<SIPCallManager::CallPtr> SIPCallManager::internalInitiateCall(const std::string& number,
                                                                     const std::optional<CallAccount>& given,
                                                                     const HeaderMap& headers, bool supressAudio,
                                                                     std::optional<UUID> uuid) {
    using R = Result<CallPtr>;
    constexpr const char* kFunction = "internal_initiateCall(to:account:header:supressAudio:uuid:)";
    const std::optional<CallAccount> account = given ? given : defaultAccount();
    if (!account) return R::failure(SIPError::Code::missingAccount);
    SIPLogger::shared().info([] { return "Will Setup Audio Sesion"; }, kFunction);
    if (auto setup = mediaHooks().setupAudioSession) setup();
    const auto making = [&] {
        return "Making Call to " + number + " with account " + account->description + ". Has Registration " +
               (account->hasRegistration ? "true" : "false") + " sipStatus: " + std::to_string(account->status);
    };
    if (account->status == 200) {
        SIPLogger::shared().info(making, kFunction);
    } else {
        SIPLogger::shared().error(making, kFunction);
    }
    SIPLogger::shared().info([] { return "Will Verify URI"; }, kFunction);
    auto uri = generateUri(account, number);
    if (!uri) return R::failure(uri.error());
    SIPStack* engine = stack();
    if (!engine) return R::failure(SIPError::pjError(-1));
    std::vector<std::pair<std::string, std::string>> inviteHeaders(headers.begin(), headers.end());
    // The engine reports the new call before makeCall returns its id: those
    // reports go to the call being placed (createCall), not to a stranger.
    const UUID placedUuid = uuid ? *uuid : UUID::random();
    pendingOutgoing_ = PendingOutgoingCall{placedUuid, number, supressAudio, std::nullopt};
    auto made = inviteHeaders.empty() ? engine->makeCall(account->accountId, uri.value(), !supressAudio)
                                      : engine->makeCallWithHeaders(account->accountId, uri.value(), !supressAudio,
                                                                    inviteHeaders);
    pendingOutgoing_.reset();
    if (!made) {
        if (made.error().code() == SIPError::Code::invalidSIPUri) {
            SIPLogger::shared().error(
                [&] { return "SIP Uri generated to intiate Call is invalid: " + uri.value() + " with Code: -1"; },
                kFunction);
        }
        return R::failure(made.error());
    }
    const std::int32_t id = made.value();
    CallPtr call;
    if (auto registered = calls_.get(id); registered && (*registered)->uuid() == placedUuid) {
        call = *registered;
    } else {
        call = createCall(id, placedUuid, true, number);
    }
    if (!call) {
        // The engine has the call but the layer cannot follow it: end it
        // instead of leaving a call nobody can hang up.
        engine->hangupCall(id, 0);
        return R::failure(SIPError::Code::errorCreatingCallObject);
    }
    setLastCallDate(environment_->now());
    call->setUserInfo(std::any(std::chrono::system_clock::now()), kKeyStartDate);
    const auto additional = call->additionalHeaders();
    setCallHeaders(additional ? *additional : headers, *call);
    call->refreshInfos();
    call->setSupressRingback(supressAudio);
    if (auto receiver = delegate()) receiver->callManagerDidUpdate(*this, call);
    return R::success(call);
}

void SIPCallManager::answer(CallPtr call, std::function<void(Result<void>)> completion) {
    if (!completion) completion = [](Result<void>) {};
    if (!call) return completion(Result<void>::failure(SIPError::Code::invalidCallId));
    const std::uint32_t process = processNumber();
    const std::string id = std::to_string(call->pjsua_call_id());
    SIPLogger::shared().info([&] { return "try answer call " + id + " with (process " + std::to_string(process) + ")"; },
                             "answer(call:completion:)");
    auto self = shared_from_this();
    auto accept = [self, call, process, id, completion = std::move(completion)] {
        call->refreshInfos();
        SIPLogger::shared().info(
            [&] { return "try answer call2 " + id + " with (process " + std::to_string(process) + ")"; },
            "answer(call:completion:)");
        const CallInviteState state = call->inviteState();
        if (state != CallInviteState::calling && state != CallInviteState::incoming && state != CallInviteState::early) {
            SIPLogger::shared().info([] { return "Call alrady ansered will call completion with success"; },
                                     "answer(call:completion:)");
            return completion(Result<void>::success());
        }
        SIPStack* engine = self->stack();
        auto answered = engine ? engine->answerCall(call->pjsua_call_id(), 200)
                               : Result<void>::failure(SIPError::pjError(-1));
        if (!answered) {
            const SIPError error = answered.error().code() == SIPError::Code::pjError
                                       ? answered.error()
                                       : SIPError::pjError(-1);
            SIPLogger::shared().info(
                [&] {
                    return "error in answer call\u00A0" + id + " status " + std::to_string(error.status()) +
                           " (processs " + std::to_string(process) + ")";
                },
                "answer(call:completion:)");
            self->decline(call, std::nullopt, [completion, error](bool) { completion(Result<void>::failure(error)); });
            return;
        }
        call->setAccepted(true);
        std::weak_ptr<SIPCallManager> weak = self;
        Dispatch::sleepForBackground(2.5, [weak, call] {
            SIPDispatch::async([weak, call] {
                if (auto manager = weak.lock()) manager->afterAnswerCallCheck(call);
            });
        });
        if (!SIPSettings::shared().callKitMode()) {
            SIPLogger::shared().error([] { return "Will activate the audio session for answering"; },
                                      "answer(call:completion:)");
            if (auto activate = self->mediaHooks().activateAudioSession) activate();
        }
        completion(Result<void>::success());
    };
    // Every other call is held first; how those holds end is not looked at.
    SIPDispatch::async([self, call, accept = std::move(accept)] {
        auto others = self->otherEstablishedCalls(call->pjsua_call_id());
        if (others.empty()) return accept();
        self->holdCalls(std::move(others), [accept](Result<void>) { SIPDispatch::async(accept); });
    });
}

void SIPCallManager::afterAnswerCallCheck(const CallPtr& call) {
    call->refreshInfos();
    if (call->connectDuration() == 0.0 && !call->callMarkedAsEnded()) {
        SIPLogger::shared().error([] { return "After 2.5 Seconds call Connect duration is still 0. Will Decline Call."; },
                                  "afterAnswerCallCheck(call:)");
        decline(call, std::nullopt, [](bool) {});
    }
}

void SIPCallManager::decline(CallPtr call, std::optional<std::uint32_t> statusCode,
                             std::function<void(bool)> completion) {
    if (!completion) completion = [](bool) {};
    if (!call) return completion(false);
    auto self = shared_from_this();
    SIPRuntimeManager::onWorkerThreadWhenRunning(
        [self, call, statusCode, completion = std::move(completion)](Result<void> running) {
            if (!running) return completion(false);
            const int code = static_cast<int>(statusCode.value_or(486));
            call->setCallEndedByUser(true);
            call->markCallEnded(false);
            SIPStack* engine = self->stack();
            completion(engine && engine->answerCall(call->pjsua_call_id(), code).ok());
        });
}

void SIPCallManager::hangup(CallPtr call, std::optional<std::uint32_t> statusCode,
                            std::function<void(bool)> completion) {
    if (!completion) completion = [](bool) {};
    if (!call) return completion(false);
    SIPLogger::shared().warning([] { return "Hanging Up Call"; }, "hangup(call:statusCode:completion:)");
    auto self = shared_from_this();
    SIPDispatch::async([self, call, statusCode, completion = std::move(completion)] {
        self->hangupOnWorker(call, statusCode);
        completion(true);
    });
}

void SIPCallManager::hangupOnWorker(const CallPtr& call, std::optional<std::uint32_t> statusCode) {
    // The partners of a conference end with the call.
    if (auto conference = call->conference()) {
        for (const auto& member : conference->calls()) {
            if (member->pjsua_call_id() != call->pjsua_call_id()) internalHangup(member, statusCode);
        }
    }
    internalHangup(call, statusCode);
}

void SIPCallManager::internalHangup(const CallPtr& call, std::optional<std::uint32_t> statusCode) {
    call->setCallEndedByUser(true);
    const int code = statusCode ? static_cast<int>(*statusCode) : call->connectDuration() > 0 ? 0 : 487;
    if (SIPStack* engine = stack()) (void)engine->hangupCall(call->pjsua_call_id(), code);
    SIPLogger::shared().warning([] { return "Mark Call as ended(locally). in Hangup"; }, "internal_hangup(call:statusCode:)");
    call->markCallEnded(false);
}

void SIPCallManager::hangupAllCalls(CallPtr except) {
    SIPLogger::shared().warning([] { return "Hanging Up All Calls"; }, "hangupAllCalls(except:)");
    auto self = shared_from_this();
    SIPRuntimeManager::onWorkerThreadWhenRunning([self, except](Result<void> running) {
        if (!running) return;
        for (auto& call : self->internal_listAllCalls()) {
            if (except && call->pjsua_call_id() == except->pjsua_call_id()) continue;
            SIPLogger::shared().warning([] { return "Hanging Up Call"; }, "hangupAllCalls(except:)");
            SIPDispatch::async([self, call] { self->hangupOnWorker(call, std::nullopt); });
        }
    });
}

}  // namespace sip
