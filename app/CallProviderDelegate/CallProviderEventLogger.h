#pragma once
// Call event reports: when the call provider answers or ends a call whose
// VoIP push named a callback address, one JSON object is POSTed there under
// the PBX's call identifier. Every failure (no stored push, no callback, a
// bad address, a network error or an error answer) ends in one log line;
// nothing is retried or stored. The desktop program creates no call
// provider and so sends no report.
//
// Threads: the builders and the sending run on the caller's thread; the
// answer is logged on the HTTP client's worker. The stored pushes are
// guarded by a lock.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/Anruf/ServerCallPushDictionary.h"
#include "platform/HttpClient.h"
#include "pjsipkit/UUID.h"

namespace app {

class CallProviderEventLogger {
public:
    using Clock = std::chrono::system_clock;

    struct CallInfo {
        std::shared_ptr<const CallPushDictionary> pushDictionary;
        sip::UUID uuid;
        Clock::time_point pushDate;
        std::optional<int> callInviteState;
        std::vector<Clock::time_point> registerDates;
    };

    struct CallbackReport {
        sip::UUID uuid;
        std::string vlCallID;
        std::optional<Clock::time_point> dateIncomingPush, dateCallAnswerd, dateCallEnded;
        std::optional<std::string> callEndReason;
        std::optional<Clock::time_point> dateCallInviteStateNull, dateCallInviteStateCalling,
            dateCallInviteStateIncoming, dateCallInviteStateEarly, dateCallInviteStateConnecting,
            dateCallInviteStateConfirmed, dateCallInviteStateDisconnected;
        std::optional<std::vector<Clock::time_point>> datesRegister;
        std::string system = "iOS";  // the PBX's report format names this field so
        std::string sV;
        std::string modelName;
        std::optional<std::string> aV;

        // One JSON object; absent fields are left out; dates as
        // "yyyy-MM-dd'T'HH:mm:ss.SSSZZZ" in the local time zone.
        std::string encode() const;
    };

    struct Environment {
        std::shared_ptr<platform::HttpClient> http;
        std::string systemVersion;             // the OS release
        std::string modelName;                 // the device identification
        std::optional<std::string> appVersion; // the application's short version
        std::function<Clock::time_point()> now;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    explicit CallProviderEventLogger(Environment environment);

    // Stores the push of a call, so that its reports can be sent.
    void store(CallInfo info);
    void callAnswered(const sip::UUID& uuid);
    void callEnded(const sip::UUID& uuid, const std::string& reason);
    void report(CallbackReport callback);

    // The report date form, e.g. "2026-12-17T09:15:00.250+0100".
    static std::string formatDate(Clock::time_point date);

private:
    CallbackReport makeReport(const sip::UUID& uuid) const;

    Environment env_;
    std::mutex mutex_;
    std::map<std::string, CallInfo> pushPayloads_;
};

}  // namespace app
