#pragma once
// The application's one owner of local user notifications: it registers the
// four categories, posts missed-call and chat-message notifications,
// removes a message's notifications once it is read (six attempts a second
// apart, so one delivered a little later is caught too) and an incoming
// call's notification. As the notification centre's delegate it routes
// taps and replies (responses) and decides how a notification is shown
// while the program is active.
//
// Everything outside the manager comes in through Environment, so tests
// put recording stand-ins in place. Threads: any thread may post or
// remove; delayed steps run on the main queue; responses arrive on the
// centre's thread and move to the main queue for screens.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "DazErerKit/UUID.h"
#include "app/Service/UserNotification/InAppMessageSender.h"
#include "platform/UserNotificationCenter.h"

namespace framework {
class AssistantDonations;
class Contact;
class VelistoMessageModel;
}

namespace qvlogging {
class Logger;
}

namespace app {

class CallItem;
class PersonalTimeline;

struct NotificationActionIdentifier {
    static constexpr const char* accept = "kNotificationActionKeyAccept";
    static constexpr const char* decline = "kNotificationActoinKeyDecline";
    static constexpr const char* sendMessage = "kNotificationActoinKeySendMessage";
};

class QVRUserNotificationManager : public platform::UserNotificationCenterDelegate,
                                   public std::enable_shared_from_this<QVRUserNotificationManager> {
public:
    enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral, unknown };
    using TimelineCompletion = std::function<void(std::shared_ptr<PersonalTimeline>)>;
    // Shows a waiting screen over a window for one tap's handling and gives
    // back how to take it away again (safe to call twice, and after the
    // window went). Main thread.
    using ActivityIndicatorPresenter = std::function<std::function<void()>()>;

    struct Environment {
        platform::UserNotificationCenter* center = nullptr;  // none: the process's centre
        std::shared_ptr<qvlogging::Logger> logger;           // none: the process logger
        // Linux asks no permission: none reads authorised.
        std::function<AuthorizationStatus()> authorizationStatus;
        std::function<void(std::function<void()>)> requestAuthorization;  // none: answered at once
        // The two call-notification settings, and turning both off.
        std::function<bool()> callNotificationsWanted;
        std::function<void()> stopAskingForCallNotifications;
        // Presents the permission-denied alert; its "don't ask again" calls
        // stopAskingForCallNotifications. None: only logged.
        std::function<void()> showAlertAuthorizationDenied;
        // The display name of a chat address's contact; none: no contact.
        std::function<std::optional<std::string>(const std::string&)> contactNameForIMAddress;
        // The contact itself, for the message's donation; none: no contact.
        std::function<std::shared_ptr<framework::Contact>(const std::string&)> contactForIMAddress;
        // Where the donation goes; none: the desktop's, which has no
        // assistant and so refuses it.
        std::shared_ptr<framework::AssistantDonations> donations;
        std::function<std::optional<std::string>()> missedCallSound;
        std::function<std::optional<std::string>()> messageSound;
        std::function<void()> updateBadgeCount;  // the badge manager's recount
        std::function<void(const std::string&, const std::map<std::string, std::string>&)> trackEvent;
        // Responses: the call window, whether chat is disabled, the chat
        // repository (none: closed for good), the timeline of a caller
        // number and of a conversation.
        std::function<void()> openCallScene;
        std::function<bool()> isChatDisabled;
        std::function<std::shared_ptr<framework::ChatRepository>()> repository;
        std::function<void(const std::string&, TimelineCompletion)> timelineForNumber;
        std::function<std::shared_ptr<PersonalTimeline>(const std::string&)> timelineForConversation;
        // The own chat address (foreground decision).
        std::function<std::string()> ownChatUser;
        InAppMessageSender::Environment sender;
        // Whether the program is active now (foreground decision).
        std::function<bool()> applicationActive;
    };

    // The process's manager, made on first use with `environment` (later
    // arguments are ignored).
    static std::shared_ptr<QVRUserNotificationManager> shared(Environment environment);
    static std::shared_ptr<QVRUserNotificationManager> shared();
    // The process's manager if one was made, without making it.
    static std::shared_ptr<QVRUserNotificationManager> existing();
    // Puts `manager` in the process's place (none: the next shared() makes
    // one), for a process that makes its manager over an environment of its
    // own choosing rather than through the first shared() call.
    static void setShared(std::shared_ptr<QVRUserNotificationManager> manager);
    QVRUserNotificationManager();
    explicit QVRUserNotificationManager(Environment environment);
    ~QVRUserNotificationManager() override = default;

    // ---- permission and categories ----
    void checkAuthorizationAndRegisterNotifications(std::function<void()> completion);
    void registerNotificationCategories();

    // ---- posting and removing ----
    virtual void generateMissedCallNotification(const std::shared_ptr<CallItem>& call);
    virtual void sendNewMessageNotification(const std::shared_ptr<framework::VelistoMessageModel>& message);
    void generateIncomingMessageNotification(const std::string& senderName, const std::string& conversationId,
                                             const std::shared_ptr<framework::VelistoMessageModel>& message);
    virtual void removeDeliveredNotifications(const std::shared_ptr<framework::VelistoMessageModel>& message);
    // Tells the user the disk is full and received chat messages are held
    // back; one notification, replaced when posted again.
    virtual void sendStoreFullNotification();
    static constexpr const char* kStoreFullNotification = "chatStoreFull";
    void removeNotification(const std::string& messageIdentifier);
    void removeIncomingCallNotification(const dazererkit::UUID& uuid);

    // ---- responses ----
    void didReceive(const platform::UserNotificationResponse& response, std::function<void()> completion) override;
    // While the program starts: the first response is kept for the main
    // window, which takes it as its connection's notification response.
    void holdResponsesUntilMainScene();
    // The kept response, if any; from then on responses are handled as they
    // come.
    std::optional<platform::UserNotificationResponse> takeLaunchResponse();
    // With a presenter, a waiting screen stands until the routing finished,
    // at most 15 s.
    void handleNotification(const platform::DeliveredNotification& notification,
                            ActivityIndicatorPresenter presenter = {});
    void handleAction(const std::string& actionIdentifier, const std::map<std::string, std::string>& userInfo,
                      const std::optional<platform::UserNotificationResponse>& response);
    void handleSendMessageAction(const platform::UserNotificationResponse& textResponse,
                                 const std::map<std::string, std::string>& userInfo);
    void loadTimeline(const std::string& imThreadID, TimelineCompletion completion);

    // ---- foreground presentation ----
    void willPresent(const platform::DeliveredNotification& notification,
                     std::function<void(platform::UserNotificationPresentation)> completion) override;
    void presentationOptions(bool isRemoteXMPPNotification, const dazererkit::UUID& messageIdentifier,
                             const std::optional<std::string>& remoteUser,
                             const std::optional<dazererkit::UUID>& remoteXMPPIDFromPayload,
                             std::function<void(platform::UserNotificationPresentation)> completion);
    std::vector<platform::DeliveredNotification> notifications(const dazererkit::UUID& messageID);

    // ---- payload accessors ----
    static bool isRemoteXMPPNotification(const platform::UserNotificationContent& content);
    static std::optional<dazererkit::UUID> remoteXMPPIDFromPayload(const platform::UserNotificationContent& content);
    static std::optional<dazererkit::UUID> localMessageIdentifier(const platform::UserNotificationContent& content);
    static std::optional<dazererkit::UUID> messageIdentifier(const platform::UserNotificationContent& content);
    static std::optional<std::string> remoteUserFromPayload(const platform::UserNotificationContent& content);

    // The navigation coordinator's "show the timeline" of the main window
    // that connected last; set by the main window scene when it connects.
    void setNavigationCoordinator(std::function<void(std::shared_ptr<PersonalTimeline>)> showDetail);
    // The main window's waiting screen, set by the main window scene: a
    // click on a notification is handled under it (the desktop connects no
    // scene for a notification response; the running main window takes
    // that part).
    void setActivityIndicatorPresenter(ActivityIndicatorPresenter presenter);
    const InAppMessageSender& messagerSender() const { return messagerSender_; }

private:
    // One tap's handling: the way to take its waiting screen away, if any.
    struct NotificationHandling {
        std::function<void()> dismissIndicator;
    };
    void openMissedCallTimeline(std::shared_ptr<NotificationHandling> box, const std::string& number);
    void finishNotificationHandling(std::shared_ptr<NotificationHandling> box, std::shared_ptr<PersonalTimeline> timeline);
    void whenRepositoryOpen(std::function<void()> work);
    void removalAttempt(const std::string& identifier, int attemptsLeft);
    // Hands the message to the assistant (none on the desktop: its refusal
    // is logged and the notification keeps its plain content).
    void donateIncomingMessage(const std::string& conversationId, const std::optional<std::string>& text);
    platform::UserNotificationCenter& center() const;
    qvlogging::Logger& log() const;
    void track(const std::string& name, const std::map<std::string, std::string>& metadata = {});

    Environment env_;
    InAppMessageSender messagerSender_;
    std::mutex mutex_;
    std::function<void(std::shared_ptr<PersonalTimeline>)> navigationCoordinator_;
    ActivityIndicatorPresenter indicatorPresenter_;
    bool holdingResponses_ = false;
    std::optional<platform::UserNotificationResponse> launchResponse_;
};

}  // namespace app
