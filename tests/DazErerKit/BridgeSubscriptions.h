#pragma once
// Collects the subscription requests the bridge's notify block reports and
// answers them (accepting and subscribing back) off the XMPP receive thread.
// For tests that run a full engine against prosody.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DazErerKit/AppInterfaceBridge.h"

namespace dazererkittest {

class BridgeSubscriptions {
public:
    void install()
    {
        dazererkit::AppInterfaceBridge::setNotifyCallback(
            [this](int32_t, const auto&, const std::optional<std::string>& note) {
                if (!note) return;
                const auto parsed = nlohmann::json::parse(*note, nullptr, false);
                if (parsed.is_object() && parsed.contains("st_s_r")) {
                    std::lock_guard<std::mutex> guard(mutex_);
                    requests_.push_back(parsed["st_s_r"].value("address", std::string()));
                }
            });
    }
    // Answers the requests so far; gives their number.
    int accept()
    {
        std::vector<std::string> requests;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            requests.swap(requests_);
        }
        for (const auto& jid : requests) {
            dazererkit::AppInterfaceBridge::ackSubscriptionRequest(true, jid);
            dazererkit::AppInterfaceBridge::subscribeToRosterWithOtherUser(jid, jid, {}, "");
        }
        return static_cast<int>(requests.size());
    }

private:
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace dazererkittest
