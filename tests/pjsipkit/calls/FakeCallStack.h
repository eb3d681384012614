/*
 * Answers the call manager's queries from in-memory tables and logs its requests instead of
 * sending anything. A test fills the tables and failure switches through edit, lets the manager
 * work, and then inspects the recorded lists. Answering or hanging up does not alter a call's
 * record, so the test itself must move the call to its next state. One mutex covers both sides.
 */
#pragma once
// An engine double for unit tests of the call logic: calls are plain records
// the test sets; the requests the manager makes are recorded.

#include <pjsipkit/SIPStack.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace callstest {

class FakeCallStack : public sip::SIPStack {
public:
    sip::Result<void> start(const sip::SIPStackConfiguration&) override { return sip::Result<void>::success(); }
    void destroy() override {}
    bool iterate() override { return false; }
    void playTone(int) override {}
    void stopTone(int) override {}
    void startRingCall(LinphoneCall*) override {}
    LinphoneCore* core() const override { return nullptr; }

    sip::Result<std::vector<std::int32_t>> callIds() const override {
        std::lock_guard lock(mutex);
        if (enumerationFails) return sip::Result<std::vector<std::int32_t>>::failure(sip::SIPError::pjError(70001));
        std::vector<std::int32_t> ids;
        // The map yields the ids in ascending order, whatever order the test added them in.
        for (const auto& [id, info] : calls) ids.push_back(id);
        return sip::Result<std::vector<std::int32_t>>::success(ids);
    }
    std::optional<sip::StackCallInfo> callInfo(std::int32_t id) const override {
        std::lock_guard lock(mutex);
        auto found = calls.find(id);
        // An id in unreadable is still listed by callIds but has no details, which imitates a call
        // that vanishes between the two queries.
        if (found == calls.end() || unreadable.count(id)) return std::nullopt;
        return found->second;
    }
    sip::Result<std::string> callUri(const std::string& user, const std::string& host, bool tls) const override {
        // User "201" and host "localhost" without TLS give "sip:201@localhost;transport=TCP".
        return sip::Result<std::string>::success("sip:" + user + "@" + host + (tls ? ";transport=TLS" : ";transport=TCP"));
    }
    sip::Result<std::int32_t> makeCall(std::int32_t accountId, const std::string& uri, bool audio) override {
        std::lock_guard lock(mutex);
        made.push_back({accountId, uri, audio});
        const std::int32_t id = nextId++;
        // With forgetMadeCalls set, the caller still gets a valid id, but no query will find the
        // call. Otherwise the record replaces any existing one with the same id; ids count up from
        // 100, so preset calls should stay clear of that range.
        if (!forgetMadeCalls) calls[id] = sip::StackCallInfo{id, false, accountId, "<" + uri + ">", "cid", 3, 100};
        return sip::Result<std::int32_t>::success(id);
    }
    sip::Result<void> answerCall(std::int32_t id, int code) override {
        std::lock_guard lock(mutex);
        answers.emplace_back(id, code);
        return sip::Result<void>::success();
    }
    sip::Result<void> hangupCall(std::int32_t id, int code) override {
        std::lock_guard lock(mutex);
        hangups.emplace_back(id, code);
        return sip::Result<void>::success();
    }
    sip::Result<void> reinviteCall(std::int32_t id) override {
        std::lock_guard lock(mutex);
        // Recorded before the refusal check, so refused attempts are counted too.
        reinvited.push_back(id);
        if (refuseReinvite) return sip::Result<void>::failure(sip::SIPError::pjError(refuseReinvite));
        return sip::Result<void>::success();
    }
    void ringCall(std::int32_t id) override {
        std::lock_guard lock(mutex);
        rung.push_back(id);
    }
    std::optional<std::string> callHeader(std::int32_t id, const std::string& name) const override {
        std::lock_guard lock(mutex);
        auto call = headers.find(id);
        // An unknown call and a missing header both give nullopt, while a header stored as an
        // empty string is returned as a value.
        if (call == headers.end()) return std::nullopt;
        auto found = call->second.find(name);
        if (found == call->second.end()) return std::nullopt;
        return found->second;
    }

    // Changes the records under the lock: the manager reads them on the SIP
    // worker while a test runs.
    template <class F>
    void edit(F change) {
        // The change runs with the lock held, so it must access the fields directly; calling an
        // override that locks, or edit again, would lock the same mutex twice.
        std::lock_guard lock(mutex);
        change(*this);
    }

    struct Made {
        std::int32_t accountId;
        std::string uri;
        bool audio;
    };
    // Mutable because the const queries lock it as well.
    mutable std::mutex mutex;
    std::map<std::int32_t, sip::StackCallInfo> calls;
    std::set<std::int32_t> unreadable;
    std::map<std::int32_t, std::map<std::string, std::string>> headers;
    bool enumerationFails = false;
    bool forgetMadeCalls = false;
    std::int32_t nextId = 100;
    std::vector<Made> made;
    std::vector<std::pair<std::int32_t, int>> answers, hangups;
    std::vector<std::int32_t> rung;
    std::vector<std::int32_t> reinvited;
    // Zero lets re-invites succeed; any other value is returned as the error code of the failure.
    std::int32_t refuseReinvite = 0;
};

}  // namespace callstest
