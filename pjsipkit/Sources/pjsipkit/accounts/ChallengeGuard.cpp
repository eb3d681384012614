/*
 * Stands in for three public functions of the SIP stack so that a digest challenge is judged
 * before it is answered. Challenges to REGISTER requests teach it the hosts and realms of each
 * From domain, and challenges to other requests are compared with them. On a refusal the stack's
 * own function still runs, but with a thread-local flag up that makes the two credential setters
 * pass null. The refused request's Call-ID then goes to the handler through SIPDispatch. One mutex
 * guards both the learned registrars and the handler.
 */
#include "ChallengeGuard.h"

#include "../StackFunction.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>

#include <belle-sip/belle-sip.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sip {

namespace {

// Null becomes an empty string. The unsigned char parameter matters: std::tolower is undefined for
// negative values, which a plain char can hold.
std::string lowered(const char* text) {
    std::string out = text ? text : "";
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// What the registrar of one account domain showed: the hosts its REGISTERs
// went to and the realms it challenged them with.
struct Registrar {
    std::set<std::string> hosts;  // "host:port", lower-cased
    std::set<std::string> realms;
};

// Allocated once and never freed, like the two objects below, so threads still running while the
// process exits do not meet a destroyed mutex or map.
std::mutex& registrarMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::map<std::string, Registrar>& registrars() {
    static auto* known = new std::map<std::string, Registrar>();
    return *known;
}
std::function<void(const std::string&)>& refusalHandler() {
    static auto* handler = new std::function<void(const std::string&)>();
    return *handler;
}

// The listening port fills in the transport's default when the URI names none, so "PBX" and
// "pbx:5060" over TCP both become "pbx:5060". A URI without a host gives an empty string.
std::string hostOf(const belle_sip_uri_t* uri) {
    if (!uri || !belle_sip_uri_get_host(uri)) return {};
    return lowered(belle_sip_uri_get_host(uri)) + ":" + std::to_string(belle_sip_uri_get_listening_port(uri));
}

// Where the request went: its first route, else its request URI.
std::string destinationOf(belle_sip_request_t* request, bool& routed) {
    auto* route = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_route_t);
    routed = route != nullptr;
    if (route) return hostOf(belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(route)));
    return hostOf(belle_sip_request_get_uri(request));
}

// Collects one entry per challenge header, from the server and proxy kinds alike. A header without
// a realm adds an empty string instead of being skipped, so it has to pass the realm test too.
std::vector<std::string> realmsOf(belle_sip_response_t* response) {
    std::vector<std::string> realms;
    for (const char* name : {BELLE_SIP_WWW_AUTHENTICATE, BELLE_SIP_PROXY_AUTHENTICATE}) {
        for (const belle_sip_list_t* it = belle_sip_message_get_headers(BELLE_SIP_MESSAGE(response), name); it;
             it = it->next) {
            auto* header = BELLE_SIP_HEADER_WWW_AUTHENTICATE(it->data);
            const char* realm = belle_sip_header_www_authenticate_get_realm(header);
            realms.push_back(realm ? realm : "");
        }
    }
    return realms;
}

// Set while the stack answers a refused challenge: the engine's password
// and digest do not reach the stack's answer, which then takes the engine's
// own road for a challenge it has no credentials for.
thread_local bool tWithholdCredentials = false;

// Holds the mutex from the lookup to the verdict, and releases it on return so that
// judgeChallenge() can lock it again.
ChallengeVerdict judgeOnly(belle_sip_request_t* request, belle_sip_response_t* response) {
    auto* from = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_from_t);
    const std::string domain =
        from ? lowered(belle_sip_uri_get_host(belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(from)))) : "";
    bool routed = false;
    const std::string destination = destinationOf(request, routed);
    const auto realms = realmsOf(response);
    const char* method = belle_sip_request_get_method(request);
    std::lock_guard lock(registrarMutex());
    // A domain not seen before gets an empty entry here. Until one of its REGISTERs has been
    // challenged, other requests of that domain end in foreignRealm.
    Registrar& registrar = registrars()[domain];
    // A REGISTER goes only to an account's own server: what challenges it is
    // the registrar.
    if (method && std::string_view(method) == "REGISTER") {
        // Learning happens on a challenge: a REGISTER accepted without one adds neither host nor
        // realm. Entries accumulate until forgetChallengeRegistrars().
        registrar.hosts.insert(destination);
        registrar.realms.insert(realms.begin(), realms.end());
        return ChallengeVerdict::answer;
    }
    // One unknown realm refuses the whole response, even beside known ones. With "pbx" learned, a
    // response naming "pbx" and "other" is refused.
    if (realms.empty() || std::any_of(realms.begin(), realms.end(),
                                      [&](const std::string& realm) { return !registrar.realms.count(realm); }))
        return ChallengeVerdict::foreignRealm;
    // Inside a dialog a request follows the route the PBX recorded.
    auto* to = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_to_t);
    // A To tag is present once the peer has answered within a dialog; a first INVITE has none and
    // must go to a learned host.
    const bool inDialog = to && belle_sip_header_to_get_tag(to);
    // A request inside a dialog may go to an unlearned host if it carries a Route header; without
    // one, the host test applies to it as well.
    if (!registrar.hosts.count(destination) && !(inDialog && routed)) return ChallengeVerdict::foreignHost;
    return ChallengeVerdict::answer;
}

const char* verdictText(ChallengeVerdict verdict) {
    return verdict == ChallengeVerdict::foreignRealm ? "a realm the registrar never used"
                                                     : "a request that did not go to the registrar";
}

}  // namespace

ChallengeVerdict judgeChallenge(belle_sip_request_t* request, belle_sip_response_t* response) {
    const ChallengeVerdict verdict = judgeOnly(request, response);
    auto* callId = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_call_id_t);
    const char* id = callId ? belle_sip_header_call_id_get_call_id(callId) : nullptr;
    // A request without a Call-ID still gets its verdict, but there is nothing to name it by, so
    // the handler is not told.
    if (verdict != ChallengeVerdict::answer && id) {
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard lock(registrarMutex());
            // Copied under the lock and called later without it, so the handler may call back into
            // these functions. A handler replaced meanwhile can still receive this one call.
            handler = refusalHandler();
        }
        // Not inside the engine's handling of the response.
        if (handler) SIPDispatch::async([handler, text = std::string(id)] { handler(text); });
    }
    return verdict;
}

// An empty function turns the notices off; verdicts stay the same.
void setChallengeRefusalHandler(std::function<void(const std::string& callId)> handler) {
    std::lock_guard lock(registrarMutex());
    refusalHandler() = std::move(handler);
}

void forgetChallengeRegistrars() {
    std::lock_guard lock(registrarMutex());
    registrars().clear();
}

}  // namespace sip

extern "C" {

// Has the stack's exact name and signature, so the stack's calls arrive here; both must stay as
// they are. The function it stands in front of is looked up once, at the first call, and -1 is
// returned if that lookup finds nothing.
int belle_sip_provider_add_authorization(belle_sip_provider_t* p, belle_sip_request_t* request,
                                         belle_sip_response_t* resp, belle_sip_uri_t* from_uri,
                                         belle_sip_list_t** auth_infos, const char* realm) {
    using Add = int (*)(belle_sip_provider_t*, belle_sip_request_t*, belle_sip_response_t*, belle_sip_uri_t*,
                        belle_sip_list_t**, const char*);
    static const Add real = sip::stacksOwnFunction<Add>("belle_sip_provider_add_authorization");
    if (!real) return -1;
    // Without a response the stack only repeats answers it gave before.
    if (!request || !resp) return real(p, request, resp, from_uri, auth_infos, realm);
    const sip::ChallengeVerdict verdict = sip::judgeChallenge(request, resp);
    if (verdict == sip::ChallengeVerdict::answer) return real(p, request, resp, from_uri, auth_infos, realm);
    const char* method = belle_sip_request_get_method(request);
    const std::string line = std::string("Digest challenge to ") + (method ? method : "a request") +
                             " not answered: " + sip::verdictText(verdict);
    sip::SIPLogger::shared().error([&] { return line; }, "belle_sip_provider_add_authorization");
    // Raised just around the real call, which reaches the setters below on this same thread. Being
    // thread-local, it leaves answers given on other threads alone. It has to be lowered again
    // before returning, or later answers on this thread would lose their credentials.
    sip::tWithholdCredentials = true;
    const int added = real(p, request, resp, from_uri, auth_infos, realm);
    sip::tWithholdCredentials = false;
    return added;
}

void belle_sip_auth_event_set_passwd(belle_sip_auth_event_t* event, const char* value) {
    using Set = void (*)(belle_sip_auth_event_t*, const char*);
    static const Set real = sip::stacksOwnFunction<Set>("belle_sip_auth_event_set_passwd");
    // A null password leaves the event without one, as when the engine knows no matching account.
    if (real) real(event, sip::tWithholdCredentials ? nullptr : value);
}

// HA1 is the hash of user, realm and password, and it is enough to compute a digest without the
// password, so it is withheld under the same flag.
void belle_sip_auth_event_set_ha1(belle_sip_auth_event_t* event, const char* value) {
    using Set = void (*)(belle_sip_auth_event_t*, const char*);
    static const Set real = sip::stacksOwnFunction<Set>("belle_sip_auth_event_set_ha1");
    if (real) real(event, sip::tWithholdCredentials ? nullptr : value);
}

}  // extern "C"
