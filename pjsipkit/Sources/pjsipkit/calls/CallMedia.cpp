// The media side of one call: its conference membership and DTMF digits
// with their local key tones.

#include <pjsipkit/calls/Call.h>

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/calls/CallConference.h>

#include <cstring>

namespace sip {

namespace {

// Names the sending operation in the log.
constexpr const char* kSend = "send(dtmf:silent:completion:)";
// How long a digit's local key tone sounds before the next digit goes out.
constexpr double kLocalToneSeconds = 0.8;
// The key tones in the tone table are laid out column by column.
constexpr const char kDigitsByTone[] = "147*2580369#";

using DigitCompletion = std::function<void(Result<void>)>;

// Declared ahead because Call::send uses it before its definition.
void sendNext(std::shared_ptr<Call> call, std::string rest, bool silent, DigitCompletion completion);

}  // namespace

std::shared_ptr<CallConference> Call::conference() const {
    std::lock_guard lock(mutex_);
    return conference_;
}

void Call::setConference(std::shared_ptr<CallConference> conference) {
    std::lock_guard lock(mutex_);
    conference_ = std::move(conference);
}

// Without a conference the block runs once, for this call. With one it runs over a copy of the
// member list, so the block may add members or replace the list without disturbing the loop.
void Call::executeOnAllCallsInConverence(const std::function<void(const std::shared_ptr<Call>&)>& block) {
    auto group = conference();
    if (!group) return block(shared_from_this());
    for (const auto& member : group->calls()) block(member);
}

std::optional<int> Call::toneIndex(char digit) {
    // strchr also finds the terminating zero of the table, so '\0' would otherwise get index 12.
    if (digit == '\0') return std::nullopt;
    const char* found = std::strchr(kDigitsByTone, digit);
    if (!found) return std::nullopt;
    // The position in the table is the tone's index: '1' gives 0, '5' gives 5 and '#' gives 11.
    return static_cast<int>(found - kDigitsByTone);
}

bool Call::canSend(std::optional<char> digit) { return digit && toneIndex(*digit).has_value(); }

// An empty text can't be sent, and one unsupported character, such as 'A', makes the whole text
// fail.
bool Call::canSend(const std::optional<std::string>& dtmf) {
    if (!dtmf || dtmf->empty()) return false;
    for (char c : *dtmf) {
        if (!canSend(std::optional<char>(c))) return false;
    }
    return true;
}

// The characters are not checked up front; an unsupported one fails when its turn comes. The
// completion is replaced by an empty one if missing, so the code below can call it without a test.
void Call::send(const std::string& dtmf, bool silent, std::function<void(Result<void>)> completion) {
    if (!completion) completion = [](Result<void>) {};
    if (dtmf.empty()) return completion(Result<void>::failure(SIPError::Code::emptyValue));
    sendNext(shared_from_this(), dtmf, silent, std::move(completion));
}

namespace {

// One character on the worker; `done` gets its outcome.
void sendDigit(const std::shared_ptr<Call>& call, char digit, bool silent, DigitCompletion done) {
    SIPDispatch::shared().onWorkerThread([call, digit, silent, done = std::move(done)] {
        // Checked on the worker when the digit's turn comes, as the call may have changed since
        // the text was handed in.
        if (call->pjsua_call_id() < 0) return done(Result<void>::failure(SIPError::Code::invalidCallId));
        const auto tone = Call::toneIndex(digit);
        if (!tone) return done(Result<void>::failure(SIPError::Code::unsupportedDTMF));
        const auto environment = call->environmentForMedia();
        SIPStack* engine = environment && environment->stack ? environment->stack() : nullptr;
        auto sent = engine ? engine->sendDtmf(call->pjsua_call_id(), digit)
                           : Result<void>::failure(SIPError::pjError(-1));
        if (!sent) return done(Result<void>::failure(sent.error()));
        if (silent) return done(Result<void>::success());
        // Getting here means the engine took the digit, so environment isn't null. The stack is
        // asked for again at each later step instead of being captured, because it may be gone by
        // then. done runs only after the tone has stopped, which spaces audible digits by at least
        // 0.8 seconds; silent ones follow without that wait.
        Dispatch::background([environment, index = *tone, done] {
            SIPDispatch::shared().onWorkerThread([environment, index] {
                if (SIPStack* stack = environment->stack ? environment->stack() : nullptr) stack->playTone(index);
            });
            Dispatch::sleepForBackground(kLocalToneSeconds, [environment, index, done] {
                SIPDispatch::shared().onWorkerThread([environment, index, done] {
                    if (SIPStack* stack = environment->stack ? environment->stack() : nullptr) stack->stopTone(index);
                    done(Result<void>::success());
                });
            });
        });
    });
}

// rest must not be empty, since front() on an empty string is undefined; send refuses an empty
// text and the callback below stops at the last character.
void sendNext(std::shared_ptr<Call> call, std::string rest, bool silent, DigitCompletion completion) {
    const char digit = rest.front();
    rest.erase(rest.begin());
    // The next digit starts from this one's completion, which keeps them in order. The captured
    // call pointer keeps the call alive until the last digit is through.
    sendDigit(call, digit, silent,
              [call, rest = std::move(rest), silent, completion = std::move(completion), digit](Result<void> outcome) {
                  if (rest.empty()) return completion(std::move(outcome));
                  if (!outcome) {
                      // Only the last character's outcome reaches the caller;
                      // an earlier failure is at least on record.
                      SIPLogger::shared().error(
                          [&] {
                              // The count is 1 or 0, so an unsupported character is left out of
                              // the log text.
                              return "DTMF digit " + std::string(Call::canSend(std::optional<char>(digit)) ? 1 : 0, digit) +
                                     " not sent: " + outcome.error().description();
                          },
                          kSend);
                  }
                  // A failed digit doesn't stop the rest: for "1A2" the 'A' is logged, '2' is
                  // still sent and its outcome is what the caller gets.
                  sendNext(call, rest, silent, completion);
              });
}

}  // namespace

}  // namespace sip
