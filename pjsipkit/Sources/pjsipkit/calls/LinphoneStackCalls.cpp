// The call half of the engine on liblinphone: calls under the layer's own
// integer ids, their information in the shape the call model reads, placing,
// answering, declining and ending calls, INVITE headers, end reasons and dumps.

#include "../LinphoneStack.h"

#include "../ChannelInput.h"

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/StackString.h>

#include <linphone/core.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace sip {

namespace {

// Texts of the engine (remote party, header values, reasons) come from the
// wire: they go through the layer's checked conversion.
std::string engineText(const char* value) { return textFromEngine(value); }

// Takes ownership of a string the engine allocated for the caller. The copy has to come before the
// free, and the pointer must not be used afterwards; for strings the engine keeps, use engineText.
std::string ownedText(char* value) {
    std::string out = textFromEngine(value);
    if (value) bctbx_free(value);
    return out;
}

// The reason is only the engine's category. answerCall passes the numeric code beside it, so a
// code that isn't listed, such as 500, still goes along under the unknown reason.
LinphoneReason reasonForCode(int code) {
    switch (code) {
        case 480: return LinphoneReasonTemporarilyUnavailable;
        case 486: return LinphoneReasonBusy;
        case 487: return LinphoneReasonNone;
        case 603: return LinphoneReasonDeclined;
        case 404: return LinphoneReasonNotFound;
        case 488: return LinphoneReasonNotAcceptable;
        default: return LinphoneReasonUnknown;
    }
}

// The default pairs with each code not listed: 500 is sent with the phrase "Declined".
const char* phraseForCode(int code) {
    switch (code) {
        case 480: return "Temporarily Unavailable";
        case 486: return "Busy Here";
        case 487: return "Request Terminated";
        case 603: return "Decline";
        case 404: return "Not Found";
        case 488: return "Not Acceptable Here";
        default: return "Declined";
    }
}

// Whether two addresses name one server: the same domain (in any case) and port.
bool sameServer(const LinphoneAddress* a, const LinphoneAddress* b) {
    const char* first = a ? linphone_address_get_domain(a) : nullptr;
    const char* second = b ? linphone_address_get_domain(b) : nullptr;
    // An address that is missing or has no domain equals nothing, not even another such address.
    // Transport and user part play no role here.
    return first && second && strcasecmp(first, second) == 0 &&
           linphone_address_get_port(a) == linphone_address_get_port(b);
}

// The states in which a call is declined rather than terminated; hangupCall and the ring time
// checks rely on it.
bool isIncomingUnanswered(LinphoneCallState state) {
    return state == LinphoneCallIncomingReceived || state == LinphoneCallIncomingEarlyMedia ||
           state == LinphoneCallPushIncomingReceived;
}

// A call stays readable in these states until its number is forgotten, so callers test for them
// before acting on it.
bool isOver(LinphoneCallState state) {
    return state == LinphoneCallEnd || state == LinphoneCallError || state == LinphoneCallReleased;
}

}  // namespace

// Returns nullptr before the core exists, for a negative id and for an unknown one. The pointer
// belongs to the engine and is not to be unreferenced.
LinphoneAccount* LinphoneStack::accountWithId(std::int32_t accountId) const {
    if (!core_ || accountId < 0) return nullptr;
    for (const bctbx_list_t* it = linphone_core_get_account_list(core_); it; it = bctbx_list_next(it)) {
        auto* account = static_cast<LinphoneAccount*>(bctbx_list_get_data(it));
        if (accountIdOf(account) == accountId) return account;
    }
    return nullptr;
}

// The search goes over callNumbers_ and not over the engine's own list. The -1 that callIdOf gives
// for no call is refused before the search.
LinphoneCall* LinphoneStack::callWithId(std::int32_t callId) const {
    if (!core_ || callId < 0) return nullptr;
    // A numbered call stays valid until the engine releases it (the glue
    // forgets its number then), so an ended call can still be read.
    for (const auto& [call, number] : callNumbers_) {
        if (number == callId) return call;
    }
    return nullptr;
}

Result<std::vector<std::int32_t>> LinphoneStack::callIds() const {
    using R = Result<std::vector<std::int32_t>>;
    if (!core_) return R::failure(SIPError::pjError(-1));
    std::vector<std::int32_t> ids;
    auto* self = const_cast<LinphoneStack*>(this);  // numbering a call is bookkeeping, not a change
    // New calls get their number in this loop, before callNumbers_ is walked below; numbering
    // during that walk would change the container under its own iteration.
    for (const bctbx_list_t* it = linphone_core_get_calls(core_); it; it = bctbx_list_next(it)) {
        ids.push_back(self->callNumber(static_cast<LinphoneCall*>(bctbx_list_get_data(it))));
    }
    // The engine drops a call from its list as it ends, before it is
    // released: the ended call is still listed so its end can be read.
    for (const auto& [call, number] : callNumbers_) {
        // With 3 in the engine's list and 2 and 3 numbered, the result is 3, 2: each id appears
        // once. Call::refreshFromStack marks a call as ended when its id is absent from a
        // non-empty list.
        if (std::find(ids.begin(), ids.end(), number) == ids.end()) ids.push_back(number);
    }
    return R::success(std::move(ids));
}

std::int32_t LinphoneStack::callIdOf(LinphoneCall* call) { return call ? callNumber(call) : -1; }

// Builds a snapshot that Call::refreshInfos copies into the call model. nullopt means the id has
// no numbered call; a call that is over still gives its values.
std::optional<StackCallInfo> LinphoneStack::callInfo(std::int32_t callId) const {
    LinphoneCall* call = callWithId(callId);
    if (!call) return std::nullopt;
    StackCallInfo info;
    info.callId = callId;
    info.incoming = linphone_call_get_dir(call) == LinphoneCallIncoming;
    const auto state = linphone_call_get_state(call);
    // Passed on as the bare number, which callInviteStateForEngineState translates by the engine's
    // numbering.
    info.engineState = state;
    // The engine returns a newly allocated string here, so it goes through ownedText.
    info.remoteInfo = ownedText(linphone_call_get_remote_address(call) ? linphone_address_as_string(linphone_call_get_remote_address(call)) : nullptr);
    if (const LinphoneCallLog* log = linphone_call_get_call_log(call)) {
        info.sipCallId = engineText(linphone_call_log_get_call_id(log));
    }
    // The account: the one whose identity the call was placed from or sent to.
    const LinphoneAddress* local = nullptr;
    if (const LinphoneCallLog* log = linphone_call_get_call_log(call)) {
        // The local side is the To address of an incoming call and the From address of an outgoing
        // one.
        local = info.incoming ? linphone_call_log_get_to_address(log) : linphone_call_log_get_from_address(log);
    }
    for (const bctbx_list_t* it = linphone_core_get_account_list(core_); it && local; it = bctbx_list_next(it)) {
        auto* account = static_cast<LinphoneAccount*>(bctbx_list_get_data(it));
        const LinphoneAccountParams* params = linphone_account_get_params(account);
        const LinphoneAddress* identity = params ? linphone_account_params_get_identity_address(params) : nullptr;
        // The weak comparison looks at user, domain and port and ignores display names and
        // parameters, which may differ between the log and the account.
        if (identity && linphone_address_weak_equal(local, identity)) {
            info.accountId = accountIdOf(account);
            // A matching account without a valid id doesn't end the search; a later match may have
            // one.
            if (info.accountId >= 0) break;
        }
    }
    const LinphoneErrorInfo* error = linphone_call_get_error_info(call);
    const int code = error ? linphone_error_info_get_protocol_code(error) : 0;
    // The engine has no running status code for a live call, so one is derived from its state: 100
    // while dialing, 180 while ringing, 183 with early media. An incoming call shows 0 until
    // ringCall has marked it. For other states the engine's error code counts, so a busy peer
    // gives 486, and 200 stands in when there is none.
    switch (state) {
        case LinphoneCallOutgoingInit:
        case LinphoneCallOutgoingProgress: info.lastStatus = 100; break;
        case LinphoneCallOutgoingRinging: info.lastStatus = 180; break;
        case LinphoneCallOutgoingEarlyMedia:
        case LinphoneCallIncomingEarlyMedia: info.lastStatus = 183; break;
        case LinphoneCallIncomingReceived:
        case LinphoneCallPushIncomingReceived: info.lastStatus = wasRung(call) ? 180 : 0; break;
        default: info.lastStatus = code > 0 ? code : 200; break;
    }
    if (isOver(state) && code > 0) info.lastStatus = code;
    // Held once the peer agreed; a hold or unhold under way settles nothing.
    info.onHold = state == LinphoneCallPaused || state == LinphoneCallPausedByRemote;
    // The engine stays paused when the peer holds too: paused by the remote
    // side means the peer alone holds the call.
    info.heldByRemote = state == LinphoneCallPausedByRemote;
    // False during each transition, so Call::resolvePendingCompletions waits for the outcome and
    // Call keeps its last settled heldLocally_.
    info.mediaSettled = state != LinphoneCallPausing && state != LinphoneCallResuming &&
                        state != LinphoneCallUpdating && state != LinphoneCallUpdatedByRemote &&
                        state != LinphoneCallEarlyUpdating && state != LinphoneCallEarlyUpdatedByRemote;
    // Whole seconds. A 0 on a connected call makes Call::refreshInfos use its own clock for the
    // start.
    info.connectDuration = linphone_call_get_duration(call);
    return info;
}

// Builds the address of a user on a server and keeps finished ones in a cache. The text is
// accepted only if it parses back to the same server and user, and makeCall compares the server
// once more before dialing.
Result<std::string> LinphoneStack::callUri(const std::string& user, const std::string& host, bool tls) const {
    using R = Result<std::string>;
    if (user.empty() || host.empty()) return R::failure(SIPError::Code::invalidSIPUri);
    constexpr std::size_t kBuiltUrisKept = 512;
    // tls is part of the key because it changes the text, through the transport parameter.
    auto key = std::make_tuple(user, host, tls);
    {
        // The lock covers only the lookup and, further down, the insertion. Two threads may build
        // the same address at once; emplace then keeps the first, and both texts are equal.
        std::lock_guard lock(builtUrisMutex_);
        if (auto it = builtUris_.find(key); it != builtUris_.end()) return R::success(it->second);
    }
    // The host goes in as text, so it may carry a port, and an IPv6 host needs its brackets.
    LinphoneAddress* address = linphone_factory_create_address(linphone_factory_get(), ("sip:" + host).c_str());
    if (!address) return R::failure(SIPError::Code::invalidSIPUri);
    // The engine escapes the user part: nothing in it can add parameters or headers.
    linphone_address_set_username(address, user.c_str());
    linphone_address_set_uri_param(address, "transport", tls ? "TLS" : "TCP");
    std::string uri = ownedText(linphone_address_as_string_uri_only(address));
    LinphoneAddress* check = linphone_factory_create_address(linphone_factory_get(), uri.c_str());
    // The text must read back as built, the whole user part on the given
    // server: a text the engine cut reads as an address of another host.
    const bool intact = check && sameServer(check, address) && engineText(linphone_address_get_username(check)) == user;
    if (check) linphone_address_unref(check);
    linphone_address_unref(address);
    if (!intact) {
        SIPLogger::shared().error([] { return "Call address refused: it does not read back as the account's server"; },
                                  "callUri(user:host:tls:)");
        return R::failure(SIPError::Code::invalidSIPUri);
    }
    std::lock_guard lock(builtUrisMutex_);
    // The whole cache is dropped at 512 entries instead of tracking the oldest; dropped addresses
    // are built again on demand.
    if (builtUris_.size() >= kBuiltUrisKept) builtUris_.clear();
    // uri is copied into the cache here, because the next line moves it into the result.
    builtUris_.emplace(std::move(key), uri);
    return R::success(std::move(uri));
}

// Places an audio call from one account and returns the layer's id for it. A result id says the
// engine accepted the call, not that the peer was reached; progress shows up through callInfo.
// Each exit after the address is created has to release it.
Result<std::int32_t> LinphoneStack::makeCall(std::int32_t accountId, const std::string& uri, bool audio) {
    using R = Result<std::int32_t>;
    if (!core_) return R::failure(SIPError::pjError(-1));
    LinphoneAccount* account = accountWithId(accountId);
    if (!account) return R::failure(SIPError::Code::invalidAccountId);
    LinphoneAddress* address = linphone_factory_create_address(linphone_factory_get(), uri.c_str());
    if (!address) return R::failure(SIPError::Code::invalidSIPUri);
    // A call goes to the account's own server, never to a host named by
    // the address (the PBX routes it on from there).
    const LinphoneAccountParams* accountParams = linphone_account_get_params(account);
    // Domain and port must both match the account's server address, so a uri with another port on
    // the same host is refused too.
    if (!sameServer(address, linphone_account_params_get_server_address(accountParams))) {
        linphone_address_unref(address);
        SIPLogger::shared().error([] { return "Call refused: its address names a host other than the account's server"; },
                                  "makeCall(accountId:uri:audio:)");
        return R::failure(SIPError::Code::invalidSIPUri);
    }
    // The null call asks for fresh default parameters, not those of an existing call.
    LinphoneCallParams* params = linphone_core_create_call_params(core_, nullptr);
    linphone_call_params_enable_audio(params, audio ? TRUE : FALSE);
    linphone_call_params_enable_video(params, FALSE);
    // An account that requires SRTP gets it set as the call's media encryption; other accounts are
    // set to none explicitly, so the core's own default has no say.
    linphone_call_params_set_media_encryption(
        params, accountRequiresSrtp(accountId) ? LinphoneMediaEncryptionSRTP : LinphoneMediaEncryptionNone);
    // Has to come before the invite, since the parameters are read when it goes out.
    addInviteHeaders(params);
    // The call goes out from the given account: the engine keeps a proxy
    // configuration beside each account, found by its identity.
    const LinphoneAddress* identity = linphone_account_params_get_identity_address(accountParams);
    for (const bctbx_list_t* it = linphone_core_get_proxy_config_list(core_); it; it = bctbx_list_next(it)) {
        auto* config = static_cast<LinphoneProxyConfig*>(bctbx_list_get_data(it));
        const LinphoneAddress* configIdentity = linphone_proxy_config_get_identity_address(config);
        if (identity && configIdentity && linphone_address_weak_equal(identity, configIdentity)) {
            linphone_call_params_set_proxy_config(params, config);
            break;
        }
    }
    // The references held here are released right after the call; the engine keeps what it needs.
    LinphoneCall* call = linphone_core_invite_address_with_params(core_, address, params);
    linphone_call_params_unref(params);
    linphone_address_unref(address);
    if (!call) return R::failure(SIPError::pjError(-1));
    // Numbers the call at once, so the returned id works with callInfo, callHeader and hangupCall
    // from the start.
    return R::success(callNumber(call));
}

// 200 accepts and 300 to 699 declines with that code. Another code, such as 180, does nothing to
// the call and fails, because status keeps its -1; ringing is done through ringCall.
Result<void> LinphoneStack::answerCall(std::int32_t callId, int code) {
    LinphoneCall* call = callWithId(callId);
    if (!call) return Result<void>::failure(SIPError::Code::invalidCallId);
    LinphoneStatus status = -1;
    if (code == 200) {
        // Starting from the call's own parameters keeps what was offered; only video is switched
        // off.
        LinphoneCallParams* params = linphone_core_create_call_params(core_, call);
        linphone_call_params_enable_video(params, FALSE);
        status = linphone_call_accept_with_params(call, params);
        linphone_call_params_unref(params);
    } else if (code >= 300 && code <= 699) {
        LinphoneErrorInfo* error = linphone_error_info_new();
        // The code and phrase are what the caller is to see, and the reason beside them is the
        // engine's own category for the decline.
        linphone_error_info_set(error, "SIP", reasonForCode(code), code, phraseForCode(code), nullptr);
        status = linphone_call_decline_with_error_info(call, error);
        linphone_error_info_unref(error);
    }
    if (status != 0) return Result<void>::failure(SIPError::pjError(status));
    return Result<void>::success();
}

// Ends a call in whatever state it is. The code matters only for an incoming call that hasn't been
// answered; an established or outgoing call is simply terminated.
Result<void> LinphoneStack::hangupCall(std::int32_t callId, int code) {
    LinphoneCall* call = callWithId(callId);
    if (!call) return Result<void>::failure(SIPError::Code::invalidCallId);
    const auto state = linphone_call_get_state(call);
    // Hanging up a call that is already over succeeds, so repeated hangups do no harm.
    if (isOver(state)) return Result<void>::success();
    LinphoneStatus status;
    if (isIncomingUnanswered(state)) {
        // 603 is passed on as it is, while a code that can't decline, such as 0 or 200, becomes
        // 487. Without this, 200 would make answerCall accept the call.
        const int answer = code >= 300 && code <= 699 ? code : 487;
        return answerCall(callId, answer);
    }
    status = linphone_call_terminate(call);
    if (status != 0) return Result<void>::failure(SIPError::pjError(status));
    return Result<void>::success();
}

Result<void> LinphoneStack::reinviteCall(std::int32_t callId) {
    LinphoneCall* call = callWithId(callId);
    if (!call) return Result<void>::failure(SIPError::Code::invalidCallId);
    // An update with the call's own parameters: the engine sends a re-INVITE
    // from the current contact with newly offered media.
    LinphoneCallParams* params = linphone_core_create_call_params(core_, call);
    linphone_call_params_enable_video(params, FALSE);
    // A zero status means the update was started, not that the peer agreed to it. Meanwhile the
    // state is updating, for which callInfo reports mediaSettled as false.
    const LinphoneStatus status = linphone_call_update(call, params);
    linphone_call_params_unref(params);
    if (status != 0) return Result<void>::failure(SIPError::pjError(status));
    return Result<void>::success();
}

// An unknown id is ignored. The mark is what makes callInfo report 180 for this call instead of 0.
void LinphoneStack::ringCall(std::int32_t callId) {
    if (LinphoneCall* call = callWithId(callId)) {
        startRingCall(call);
        markRung(call);
    }
}

// nullopt covers an unknown call, an empty name and an absent header alike; a header that is
// present but empty still gives a value.
std::optional<std::string> LinphoneStack::callHeader(std::int32_t callId, const std::string& name) const {
    LinphoneCall* call = callWithId(callId);
    if (!call || name.empty()) return std::nullopt;
    // The parameters belong to the call, so they are not released here.
    const LinphoneCallParams* remote = linphone_call_get_remote_params(call);
    if (!remote) return std::nullopt;
    const char* value = linphone_call_params_get_custom_header(remote, name.c_str());
    if (!value) return std::nullopt;
    return engineText(value);
}

// The engine builds the remote side's parameters anew on each request for
// them: one build serves every header asked for.
std::vector<std::optional<std::string>> LinphoneStack::callHeaders(std::int32_t callId,
                                                                   const std::vector<std::string>& names) const {
    // The result has one entry for each name, in the same order, also when the call is unknown;
    // entries without a header stay nullopt.
    std::vector<std::optional<std::string>> values(names.size());
    LinphoneCall* call = callWithId(callId);
    const LinphoneCallParams* remote = call ? linphone_call_get_remote_params(call) : nullptr;
    if (!remote) return values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        if (const char* value = linphone_call_params_get_custom_header(remote, names[i].c_str())) {
            values[i] = engineText(value);
        }
    }
    return values;
}

// Tells how a finished call ended. For an unknown call or one still running the default value is
// returned, with ended left as constructed.
StackCallEnd LinphoneStack::callEnd(std::int32_t callId) const {
    StackCallEnd end;
    LinphoneCall* call = callWithId(callId);
    if (!call) return end;
    const auto state = linphone_call_get_state(call);
    if (!isOver(state)) return end;
    end.ended = true;
    const LinphoneCallLog* log = linphone_call_get_call_log(call);
    // A missing log counts as a normal end, which sets byeSeen below.
    const LinphoneCallStatus status = log ? linphone_call_log_get_status(log) : LinphoneCallSuccess;
    const bool incoming = linphone_call_get_dir(call) == LinphoneCallIncoming;
    const LinphoneErrorInfo* error = linphone_call_get_error_info(call);
    const int code = error ? linphone_error_info_get_protocol_code(error) : 0;
    const std::string phrase = error ? engineText(linphone_error_info_get_phrase(error)) : std::string();
    // The engine's log status stands in for the message: success means the call was connected and
    // then ended.
    end.byeSeen = status == LinphoneCallSuccess;
    if (incoming) {
        // For an incoming call a cancel shows as missed or as taken or declined on another device.
        end.cancelSeen = status == LinphoneCallMissed || status == LinphoneCallAcceptedElsewhere ||
                         status == LinphoneCallDeclinedElsewhere;
    } else {
        // On an outgoing call only an abort without a code or with 487 counts; an abort with
        // another code is not taken as a cancel.
        end.cancelSeen = status == LinphoneCallAborted && (code == 0 || code == 487);
    }
    // The Reason of the BYE or CANCEL, rebuilt from what the engine kept of it.
    if (status == LinphoneCallAcceptedElsewhere) {
        // Starts with "SIP;cause=200", the form Call::completedElseWhere tests for, so the call is
        // recognised even if the phrase has other words.
        end.reason = "SIP;cause=200;text=\"" + (phrase.empty() ? std::string("Call completed elsewhere") : phrase) + "\"";
    } else if (status == LinphoneCallDeclinedElsewhere) {
        end.reason = "SIP;cause=603;text=\"" + (phrase.empty() ? std::string("Declined") : phrase) + "\"";
    } else if ((end.byeSeen || end.cancelSeen) && code > 0 && !phrase.empty()) {
        // A code of 487 with the phrase "Request Terminated" gives SIP;cause=487;text="Request
        // Terminated". Without a code or phrase the reason stays unset.
        end.reason = "SIP;cause=" + std::to_string(code) + ";text=\"" + phrase + "\"";
    }
    return end;
}

// Text for diagnosis, empty for an unknown call. The audio and statistics parts are added only
// when the engine has them.
std::string LinphoneStack::callDump(std::int32_t callId) const {
    LinphoneCall* call = callWithId(callId);
    if (!call) return {};
    const auto info = callInfo(callId);
    // Reused for each part. snprintf cuts at the buffer's size, so a very long remote address
    // shortens the dump instead of overrunning it.
    char line[512];
    std::string dump;
    std::snprintf(line, sizeof line, "Call %d, %s, state %s, duration %d s\n  To: %s\n", callId,
                  info && info->incoming ? "incoming" : "outgoing",
                  linphone_call_state_to_string(linphone_call_get_state(call)), linphone_call_get_duration(call),
                  info ? info->remoteInfo.c_str() : "");
    dump += line;
    if (const LinphoneCallParams* params = linphone_call_get_current_params(call)) {
        const LinphonePayloadType* codec = linphone_call_params_get_used_audio_payload_type(params);
        std::snprintf(line, sizeof line, "  Audio: %s/%d\n",
                      codec ? engineText(linphone_payload_type_get_mime_type(codec)).c_str() : "none",
                      codec ? linphone_payload_type_get_clock_rate(codec) : 0);
        dump += line;
    }
    if (LinphoneCallStats* stats = linphone_call_get_audio_stats(call)) {
        // The engine gives the round trip in seconds, hence the factor: 0.045 is printed as 45.0
        // ms.
        std::snprintf(line, sizeof line,
                      "  RX: %.1f kbit/s, loss %.2f %%, jitter %.1f ms\n  TX: %.1f kbit/s, loss %.2f %%\n"
                      "  RTT: %.1f ms\n",
                      linphone_call_stats_get_download_bandwidth(stats),
                      linphone_call_stats_get_receiver_loss_rate(stats),
                      linphone_call_stats_get_receiver_interarrival_jitter(stats),
                      linphone_call_stats_get_upload_bandwidth(stats), linphone_call_stats_get_sender_loss_rate(stats),
                      linphone_call_stats_get_round_trip_delay(stats) * 1000.0);
        dump += line;
        // The statistics come with a reference of their own, unlike the call parameters above.
        linphone_call_stats_unref(stats);
    }
    return dump;
}

// Names the operation in the log lines written when a ringing call is ended.
constexpr const char* kRingEnd = "endRingingCallsThePbxHasLeft()";

// A caller's INVITE may say how long it may ring (Expires, in seconds); past
// that it has expired and is answered 487. A time at or past the engine's
// ring limit changes nothing, and an Expires of 0 (no ring time at all) is
// taken as none.
void LinphoneStack::noteRingDeadline(LinphoneCall* call) {
    // A missing call, missing parameters or a missing header leave the call without a deadline of
    // its own.
    const LinphoneCallParams* remote = call ? linphone_call_get_remote_params(call) : nullptr;
    const char* value = remote ? linphone_call_params_get_custom_header(remote, "Expires") : nullptr;
    if (!value) return;
    std::string_view digits(value);
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    // Ten digits at most keep the sum below within 64 bits: the largest is 9999999999.
    if (digits.empty() || digits.size() > 10) return;
    std::uint64_t seconds = 0;
    for (const char digit : digits) {
        // One other character drops the whole value, so "-5" and "30;x" set no deadline, while "
        // 30 " has been trimmed to 30.
        if (digit < '0' || digit > '9') return;
        seconds = seconds * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    // With a ring limit of 60, an Expires of 59 sets a deadline and 60 does not. A limit of 0 or
    // less makes each value count as past it.
    if (seconds == 0 || seconds >= static_cast<std::uint64_t>(std::max(options_.ringLimitSeconds, 0))) return;
    // The steady clock is used so that a change of the system time neither shortens nor prolongs
    // the ringing. Noting the same call again replaces its deadline.
    ringDeadlines_[call] = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

// Ends unanswered incoming calls for two causes: their own ring time has run out, or the
// connection they came on was closed. Deadlines are checked only when this runs, so a call can
// ring past its deadline until the next run.
void LinphoneStack::endRingingCallsThePbxHasLeft() {
    const auto endRinging = [&](LinphoneCall* call, int code, const char* why) {
        // The number is taken before answering, for both the log line and answerCall, which works
        // on ids.
        const int number = callNumber(call);
        SIPLogger::shared().warning(
            [&] { return "Call " + std::to_string(number) + " ends unanswered (" + std::to_string(code) + "): " + why; },
            kRingEnd);
        (void)answerCall(number, code);
    };
    if (!ringDeadlines_.empty()) {
        const auto now = std::chrono::steady_clock::now();
        // Expired calls are collected first, because erasing from ringDeadlines_ inside the loop
        // would invalidate its iterator.
        std::vector<LinphoneCall*> expired;
        for (const auto& [call, deadline] : ringDeadlines_) {
            if (now >= deadline) expired.push_back(call);
        }
        for (auto* call : expired) {
            // Erased before the call is answered and whatever its state, so a deadline is handled
            // once.
            ringDeadlines_.erase(call);
            // The call may have been answered or ended since the deadline was noted; then only the
            // entry goes.
            if (isIncomingUnanswered(linphone_call_get_state(call)))
                endRinging(call, 487, "its INVITE's ring time (Expires) is past");
        }
    }
    // The callback gets a SIP Call-ID and returns whether a numbered call has it, also when that
    // call no longer rings and is left alone.
    takeCallsOfClosedConnections([&](const std::string& callId) {
        for (const auto& [call, number] : callNumbers_) {
            const LinphoneCallLog* log = linphone_call_get_call_log(call);
            const char* id = log ? linphone_call_log_get_call_id(log) : nullptr;
            if (!id || callId != id) continue;
            if (isIncomingUnanswered(linphone_call_get_state(call)))
                endRinging(call, 487, "the PBX closed the connection it came on, so nobody can cancel it");
            // Returning at once matters: answering may change callNumbers_, so the loop must not
            // go on after it.
            return true;
        }
        return false;
    });
}

}  // namespace sip
