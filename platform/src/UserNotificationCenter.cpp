#include "platform/UserNotificationCenter.h"
#include "GErrorHolder.h"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/RuntimeLog.h"

namespace platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInlineReplyKey = "inline-reply";
constexpr size_t kRemembered = 512;

}  // namespace

struct UserNotificationCenter::Impl : std::enable_shared_from_this<UserNotificationCenter::Impl> {
    Options options;
    mutable std::mutex mutex;
    GDBusConnection* connection = nullptr;
    std::optional<std::vector<std::string>> capabilities;
    std::deque<std::pair<std::string, std::uint32_t>> shown;
    std::deque<DeliveredNotification> delivered;
    std::vector<UserNotificationCategory> categories;
    std::weak_ptr<UserNotificationCenterDelegate> delegate;
    std::function<bool()> presentsInForeground;
    // The thread that receives the server's signals.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread signalThread;
    std::vector<guint> subscriptions;

    ~Impl() {
        if (loop) {
            g_main_loop_quit(loop);
            // The last reference may go in a signal callback on that thread.
            if (signalThread.get_id() == std::this_thread::get_id()) signalThread.detach();
            else if (signalThread.joinable()) signalThread.join();
            g_main_loop_unref(loop);
        }
        if (connection) {
            for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
            g_object_unref(connection);
        }
        if (context) g_main_context_unref(context);
    }

    GDBusConnection* connect(std::string& failure) {
        if (connection && !g_dbus_connection_is_closed(connection)) return connection;
        if (connection) {
            for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
            subscriptions.clear();
            g_object_unref(connection);
            connection = nullptr;
            capabilities.reset();
        }
        GErrorHolder error;
        if (options.busAddress) {
            connection = g_dbus_connection_new_for_address_sync(
                options.busAddress->c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error.error);
        } else {
            connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.error);
        }
        if (!connection) {
            failure = error.message();
            return nullptr;
        }
        subscribe();
        return connection;
    }

    // Subscriptions deliver on the thread-default context of the thread
    // that makes them: that is the signal thread's.
    void subscribe() {
        if (!context) {
            context = g_main_context_new();
            loop = g_main_loop_new(context, FALSE);
            signalThread = std::thread([ctx = context, l = loop] {
                g_main_context_push_thread_default(ctx);
                g_main_loop_run(l);
                g_main_context_pop_thread_default(ctx);
            });
        }
        struct Request {
            Impl* impl;
            GDBusConnection* bus;
            std::promise<std::vector<guint>> done;
        };
        Request request{this, connection, {}};
        auto future = request.done.get_future();
        g_main_context_invoke(
            context,
            [](gpointer data) -> gboolean {
                auto* r = static_cast<Request*>(data);
                std::vector<guint> ids;
                for (const char* member : {"ActionInvoked", "NotificationReplied", "NotificationClosed"}) {
                    ids.push_back(g_dbus_connection_signal_subscribe(
                        r->bus, nullptr, kService, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onSignal,
                        new std::weak_ptr<Impl>(r->impl->weak_from_this()),
                        [](gpointer p) { delete static_cast<std::weak_ptr<Impl>*>(p); }));
                }
                r->done.set_value(std::move(ids));
                return G_SOURCE_REMOVE;
            },
            &request);
        subscriptions = future.get();
    }

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                         GVariant* parameters, gpointer data) {
        auto self = static_cast<std::weak_ptr<Impl>*>(data)->lock();
        if (!self) return;
        const std::string name = member ? member : "";
        guint32 id = 0;
        std::string text;
        if ((name == "ActionInvoked" || name == "NotificationReplied") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            const gchar* s = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &s);
            text = s ? s : "";
        } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
        } else {
            return;
        }
        self->handleSignal(name, id, text);
    }

    void handleSignal(const std::string& name, std::uint32_t id, const std::string& text) {
        std::optional<DeliveredNotification> found;
        std::shared_ptr<UserNotificationCenterDelegate> answer;
        UserNotificationResponse response;
        {
            std::lock_guard lock(mutex);
            const auto it = std::find_if(delivered.begin(), delivered.end(),
                                         [&](const auto& d) { return d.serverIdentifier == id; });
            if (it == delivered.end()) return;
            if (name == "NotificationClosed") {
                delivered.erase(it);
                return;
            }
            response.notification = *it;
            answer = delegate.lock();
            if (name == "ActionInvoked") {
                if (text == kInlineReplyKey) return;  // the reply itself follows as NotificationReplied
                response.actionIdentifier = text == "default" ? kDefaultActionIdentifier : text;
            } else {
                response.actionIdentifier = textInputAction(it->content.categoryIdentifier).value_or("");
                response.userText = text;
                if (response.actionIdentifier.empty()) return;
            }
        }
        if (answer) answer->didReceive(response, [] {});
    }

    std::optional<std::string> textInputAction(const std::string& category) const {
        for (const auto& c : categories)
            if (c.identifier == category)
                for (const auto& a : c.actions)
                    if (a.textInput) return a.identifier;
        return std::nullopt;
    }

    GVariant* call(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply,
                   std::string& failure) {
        GErrorHolder error;
        GVariant* result = g_dbus_connection_call_sync(bus, kService, kPath, kService, method, parameters, reply,
                                                       G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(options.timeout.count()),
                                                       nullptr, &error.error);
        if (!result) failure = error.message();
        return result;
    }

    bool offers(GDBusConnection* bus, const std::string& capability) {
        if (!capabilities) {
            std::string failure;
            GVariant* reply = call(bus, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), failure);
            if (!reply) return false;  // asked again next time
            std::vector<std::string> list;
            GVariantIter* iter = nullptr;
            g_variant_get(reply, "(as)", &iter);
            const gchar* item = nullptr;
            while (g_variant_iter_loop(iter, "&s", &item)) list.emplace_back(item);
            g_variant_iter_free(iter);
            g_variant_unref(reply);
            capabilities = std::move(list);
        }
        return std::find(capabilities->begin(), capabilities->end(), capability) != capabilities->end();
    }

    void post(const std::string& requestIdentifier, const UserNotificationContent& content,
              UserNotificationPresentation presentation) {
        std::lock_guard lock(mutex);
        std::string failure;
        GDBusConnection* bus = connect(failure);
        if (!bus) {
            RuntimeLog::warning("Notification " + requestIdentifier + " not shown: no session bus (" + failure + ")");
            return;
        }
        const std::string body = offers(bus, "body-markup") ? escapedForMarkup(content.body) : content.body;
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "");
        for (const auto& category : categories) {
            if (category.identifier != content.categoryIdentifier) continue;
            for (const auto& action : category.actions) {
                if (action.textInput && !offers(bus, kInlineReplyKey)) continue;
                g_variant_builder_add(&actions, "s", action.textInput ? kInlineReplyKey : action.identifier.c_str());
                g_variant_builder_add(&actions, "s", action.title.c_str());
            }
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", kCategoryHint, g_variant_new_string(content.categoryIdentifier.c_str()));
        if (presentation == UserNotificationPresentation::quiet)
            g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        else if (content.sound)
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(content.sound->c_str()));
        const auto previous = std::find_if(delivered.begin(), delivered.end(),
                                           [&](const auto& d) { return d.requestIdentifier == requestIdentifier; });
        const guint32 replaces = previous != delivered.end() ? previous->serverIdentifier : 0u;
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", options.applicationName.c_str(), replaces, "",
                                             content.title.c_str(), body.c_str(), &actions, &hints, -1);
        GVariant* reply = call(bus, "Notify", parameters, G_VARIANT_TYPE("(u)"), failure);
        if (!reply) {
            RuntimeLog::warning("Notification " + requestIdentifier + " not shown: " + failure);
            return;
        }
        guint32 serverId = 0;
        g_variant_get(reply, "(u)", &serverId);
        g_variant_unref(reply);
        shown.emplace_back(requestIdentifier, serverId);
        if (shown.size() > kRemembered) shown.pop_front();
        if (previous != delivered.end()) delivered.erase(previous);
        delivered.push_back(DeliveredNotification{requestIdentifier, serverId, content});
        if (delivered.size() > kRemembered) delivered.pop_front();
    }
};

UserNotificationCenter::UserNotificationCenter() : UserNotificationCenter(Options{}) {}

UserNotificationCenter::UserNotificationCenter(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
}

UserNotificationCenter::~UserNotificationCenter() = default;

UserNotificationCenter& UserNotificationCenter::current() {
    static auto* center = new UserNotificationCenter();
    return *center;
}

std::string UserNotificationCenter::escapedForMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

void UserNotificationCenter::add(const std::string& requestIdentifier, const UserNotificationContent& content) {
    std::shared_ptr<UserNotificationCenterDelegate> decider;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->presentsInForeground && impl_->presentsInForeground()) decider = impl_->delegate.lock();
    }
    if (!decider) {
        impl_->post(requestIdentifier, content, UserNotificationPresentation::full);
        return;
    }
    std::weak_ptr<Impl> weak = impl_;
    decider->willPresent(DeliveredNotification{requestIdentifier, 0, content},
                         [weak, requestIdentifier, content](UserNotificationPresentation presentation) {
                             auto impl = weak.lock();
                             if (!impl || presentation == UserNotificationPresentation::none) return;
                             impl->post(requestIdentifier, content, presentation);
                         });
}

void UserNotificationCenter::setNotificationCategories(std::vector<UserNotificationCategory> categories) {
    std::lock_guard lock(impl_->mutex);
    impl_->categories = std::move(categories);
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
    // Responses need the signal subscription even before the first post.
    std::string failure;
    (void)impl_->connect(failure);
}

void UserNotificationCenter::setPresentsInForeground(std::function<bool()> active) {
    std::lock_guard lock(impl_->mutex);
    impl_->presentsInForeground = std::move(active);
}

std::vector<DeliveredNotification> UserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->delivered.begin(), impl_->delivered.end()};
}

void UserNotificationCenter::getDeliveredNotifications(
    const std::function<void(std::vector<DeliveredNotification>)>& completion) const {
    completion(deliveredNotifications());
}

void UserNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& requestIdentifiers) {
    std::lock_guard lock(impl_->mutex);
    std::string failure;
    GDBusConnection* bus = impl_->connect(failure);
    for (const auto& request : requestIdentifiers) {
        const auto it = std::find_if(impl_->delivered.begin(), impl_->delivered.end(),
                                     [&](const auto& d) { return d.requestIdentifier == request; });
        if (it == impl_->delivered.end()) continue;
        const auto serverId = it->serverIdentifier;
        impl_->delivered.erase(it);
        if (!bus) continue;
        GVariant* reply = impl_->call(bus, "CloseNotification", g_variant_new("(u)", serverId), nullptr, failure);
        if (reply) g_variant_unref(reply);
        else RuntimeLog::warning("Notification " + request + " not closed: " + failure);
    }
}

bool UserNotificationCenter::offersInlineReply() {
    std::lock_guard lock(impl_->mutex);
    std::string failure;
    GDBusConnection* bus = impl_->connect(failure);
    return bus && impl_->offers(bus, kInlineReplyKey);
}

std::optional<std::uint32_t> UserNotificationCenter::serverIdentifier(const std::string& requestIdentifier) const {
    std::lock_guard lock(impl_->mutex);
    const auto found = std::find_if(impl_->shown.rbegin(), impl_->shown.rend(),
                                    [&](const auto& entry) { return entry.first == requestIdentifier; });
    if (found == impl_->shown.rend()) return std::nullopt;
    return found->second;
}

}  // namespace platform
