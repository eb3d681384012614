#pragma once
// What the chat service's message road (receiving, sending, receipts, send
// status, receive errors and re-keying) works with, and the little state it
// keeps: the devices re-keyed in this process. Installed on the service with
// VelistoMessageHandler::installMessaging, which also registers the
// engine's receive and state callbacks.
//
// Threads: the engine's callbacks arrive on engine threads; delayed steps
// run on the main queue; background steps on `background`; the message
// queue on `concurrentMessageQueue`. devicesReKeyed is guarded by a mutex.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "DazErerKit/UUID.h"
#include "app/Service/VelistoMessageHandler/Attatchments/Attatchments.h"
#include "app/Service/VelistoMessageHandler/ChatMessagingEngine.h"
#include "framework/DazErer/AppRepostoryExtensions.h"

namespace app {

class QVRUserNotificationManager;

struct VelistoMessagingEnvironment {
    std::shared_ptr<ChatMessagingEngine> engine;
    std::shared_ptr<framework::ChatRepository> appRepository;
    Attatchments::Configuration attachments;
    // None: no notification is posted or removed.
    std::shared_ptr<QVRUserNotificationManager> notifications;
    // Usage events: name and metadata; none: not tracked.
    std::function<void(const std::string&, const std::map<std::string, std::string>&)> trackEvent;
    // The edition's "chat encryption off"; none: on.
    std::function<bool()> chatEncryptionDisabled;
    // Rebuilds the timelines so a new conversation is listed; none: skipped.
    std::function<void()> regenerateTimelinesFromCache;
    // Synchronises the settings with the server; none: skipped.
    std::function<void()> syncServerSettings;
    // The presence manager's re-read of a user's state; none: skipped.
    std::function<void(const std::string&)> handlePEPStateCouldHaveChanged;
    // Queues for the receipts and new messages (concurrent) and background
    // work; none: the global queue.
    std::function<void(std::function<void()>)> concurrentMessageQueue;
    std::function<void(std::function<void()>)> background;
    // Whether to post the local notification of a received message. The
    // desktop gets its chat notifications from no push service, so the
    // local one stands in.
    bool postMessageNotifications = true;
};

// The mutable part of the message road.
struct VelistoMessagingState {
    VelistoMessagingEnvironment env;
    std::mutex mutex;
    std::set<std::string> devicesReKeyed;
    // One repository write at a time: writes come from engine threads,
    // queues and attachment tasks at once, and the database's transactions
    // are not safe to interleave.
    std::mutex writeMutex;
};

}  // namespace app
