#include "platform/UserNotificationCenter.h"
#include "platform/BoundedBusOpening.h"
#include "GErrorHolder.h"
#include "MainLoopQuit.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/DesktopBusLibraries.h"
#include "platform/GlobalQueue.h"
#include "platform/RuntimeLog.h"

namespace platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInlineReplyKey = "inline-reply";
constexpr size_t kRemembered = 512;
// Answers that wait for a delegate; a delegate comes within a start.
constexpr size_t kWaitingResponses = 16;
// The kept list is a few hundred short records; anything bigger is not ours.
constexpr std::uintmax_t kLargestDeliveredFile = 1 << 20;
// After a bus let its handshake run out of time, no caller waits for it
// again for this long; its notifications are dropped (each logged) meanwhile.
constexpr std::chrono::seconds kSilentBusRetry{60};
// After an opening failed at once (no bus at the address, or it would not
// take us), no caller opens it again for this long: each post would start
// and join a thread for the handshake on its caller, most often the main
// thread, and a burst of posts holds that thread as long as the machine
// keeps the opening threads waiting for a processor.
constexpr std::chrono::seconds kUnreachedBusRetry{10};
// Calls that wait for an opening in flight; a start posts a handful.
constexpr size_t kWaitingForOpening = 64;

// The kept list: the server that showed the notifications (its unique bus
// name; a server started since reuses identifiers) and the identifiers,
// category, thread and user info of each (title and body stay in memory
// only).
struct KeptList {
    std::string server;
    std::deque<DeliveredNotification> delivered;
};

KeptList readDelivered(const std::filesystem::path& file) {
    KeptList kept;
    auto& list = kept.delivered;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kLargestDeliveredFile) return kept;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto json = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_object() || !json.contains("server") || !json["server"].is_string() ||
        !json.contains("notifications") || !json["notifications"].is_array())
        return kept;
    kept.server = json["server"].get<std::string>();
    for (const auto& entry : json["notifications"]) {
        if (list.size() == kRemembered) break;
        if (!entry.is_object()) continue;
        const auto request = entry.find("request");
        const auto server = entry.find("server");
        const auto category = entry.find("category");
        const auto info = entry.find("userInfo");
        if (request == entry.end() || !request->is_string() || server == entry.end() ||
            !server->is_number_unsigned() || category == entry.end() || !category->is_string() ||
            info == entry.end() || !info->is_object())
            continue;
        DeliveredNotification notification;
        notification.requestIdentifier = request->get<std::string>();
        notification.serverIdentifier = static_cast<std::uint32_t>(server->get<std::uint64_t>());
        notification.content.categoryIdentifier = category->get<std::string>();
        if (const auto thread = entry.find("thread"); thread != entry.end() && thread->is_string())
            notification.content.threadIdentifier = thread->get<std::string>();
        for (const auto& [key, value] : info->items())
            if (value.is_string()) notification.content.userInfo[key] = value.get<std::string>();
        list.push_back(std::move(notification));
    }
    return kept;
}

void writeDelivered(const std::filesystem::path& file, const std::string& server,
                    const std::deque<DeliveredNotification>& list) {
    auto notifications = nlohmann::json::array();
    for (const auto& notification : list)
        notifications.push_back({{"request", notification.requestIdentifier},
                        {"server", notification.serverIdentifier},
                        {"category", notification.content.categoryIdentifier},
                        {"thread", notification.content.threadIdentifier},
                        {"userInfo", notification.content.userInfo}});
    const nlohmann::json json = {{"server", server}, {"notifications", notifications}};
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, error);
    const auto temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     error);
        out << json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::filesystem::rename(temporary, file, error);
}

// Whether the session bus is reached only by launching one through the X
// display: no address in the environment and no bus socket in the runtime
// folder (the order gio follows).
bool sessionBusNeedsLaunch() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return true;
    std::error_code error;
    return !std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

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
    std::deque<UserNotificationResponse> waiting;
    std::optional<NotificationPermission> permission;
    // The unique bus name of the server now, and of the one that showed
    // the kept list (until it is checked against the server now).
    std::string serverOwner;
    std::optional<std::string> keptServer;
    std::function<bool()> presentsInForeground;
    // Where the openings on the caller's thread wait for the caller's time.
    std::function<void(std::function<void()>)> callerOpeningsLater;
    // The thread that receives the server's signals.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread signalThread;
    std::vector<guint> subscriptions;
    // When the bus last left a handshake unanswered for the whole timeout.
    std::optional<Clock::time_point> silentSince;
    // When an opening last failed at once, and why.
    std::optional<Clock::time_point> unreachedSince;
    std::string unreachedFailure;
    // Held by connectInBackground, one opening at a time, so that a silent
    // bus is waited for and logged once; never taken with `mutex` held.
    std::mutex opening;
    // While connectInBackground waits for the bus's handshake (set and
    // cleared under `mutex`), callers on other threads do not open the bus
    // themselves: their calls wait here and run once the opening has ended.
    bool openingInFlight = false;
    std::deque<std::function<void()>> afterOpening;
    // The thread running the waiting calls once the opening has ended: until
    // they are all done, calls from other threads still queue behind them,
    // so that none overtakes an older one (a newer post of an identifier
    // replaced by the parked one).
    std::optional<std::thread::id> drainer;

    ~Impl() {
        if (loop) {
            quitLoopOnItsContext(loop, context);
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

    bool connected() const { return connection && !g_dbus_connection_is_closed(connection); }

    GDBusConnection* connect(std::string& failure) {
        if (connected()) return connection;
        if (stillUnreachable(failure)) return nullptr;
        // A second handshake would hold this caller for the whole timeout
        // on a bus that is silent.
        if (openingInFlight) {
            failure = "the session bus is still being opened";
            return nullptr;
        }
        bool unanswered = false;
        GDBusConnection* bus = openBus(failure, unanswered);
        if (!bus) noteFailedOpening(unanswered, failure);
        return bus ? adopt(bus) : nullptr;
    }

    // Keeps `call` (which takes the lock itself) for when the opening in
    // flight has ended, when there is one; the call then finds the bus or
    // the reason it has none (mutex held).
    bool deferWhileOpening(const std::string& what, std::function<void()> call) {
        const bool behindWaiting = drainer && *drainer != std::this_thread::get_id();
        if (!behindWaiting && (connected() || !openingInFlight)) return false;
        if (afterOpening.size() < kWaitingForOpening) afterOpening.push_back(std::move(call));
        else RuntimeLog::warning(what + " dropped: too many calls wait for the session bus");
        return true;
    }

    // Whether the bus left a handshake unanswered lately, or an opening
    // failed lately (mutex held).
    bool stillUnreachable(std::string& failure) const {
        const auto now = GlobalQueue::clock()->now();
        if (silentSince && now - *silentSince < kSilentBusRetry) {
            failure = "the session bus does not answer";
            return true;
        }
        if (unreachedSince && now - *unreachedSince < kUnreachedBusRetry) {
            failure = unreachedFailure;
            return true;
        }
        return false;
    }

    // Remembers a failed opening, so that the callers until its retry do not
    // open again (mutex held).
    void noteFailedOpening(bool unanswered, const std::string& failure) {
        const auto now = GlobalQueue::clock()->now();
        if (unanswered) {
            silentSince = now;
            return;
        }
        unreachedSince = now;
        unreachedFailure = failure;
    }

    // Opens a connection of the centre's bus, waiting at most the timeout
    // for its handshake (`unanswered` then); touches none of the centre's
    // state, so it needs no lock.
    GDBusConnection* openBus(std::string& failure, bool& unanswered) const {
        if (!openGio()) {
            failure = "gio could not be opened";
            return nullptr;
        }
        // A bus that takes the connection and never answers would hold
        // the caller for good: the handshake is cancelled at the timeout.
        BoundedBusOutcome outcome;
        auto* bus = static_cast<GDBusConnection*>(openWithinBound(
            options.timeout,
            [this](GCancellable* cancellable, GError** error) -> gpointer {
                if (options.busAddress)
                    return g_dbus_connection_new_for_address_sync(
                        options.busAddress->c_str(),
                        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                        nullptr, cancellable, error);
                return g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, error);
            },
            outcome));
        unanswered = outcome.unanswered;
        if (!bus) failure = outcome.failure;
        return bus;
    }

    // Takes `bus` (opened by openBus) as the centre's connection in place of
    // a closed one (mutex held).
    GDBusConnection* adopt(GDBusConnection* bus) {
        if (connection) {
            for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
            subscriptions.clear();
            g_object_unref(connection);
            connection = nullptr;
            capabilities.reset();
        }
        connection = bus;
        unreachedSince.reset();
        subscribe();
        // Asked without waiting: the caller may be the main thread before the
        // first window, and the sync paths check again when they need it.
        askServerOwner();
        return connection;
    }

    // Opens the bus off the caller's thread, holding the lock only to take
    // the connection: the callers after it at start are the main thread.
    // False (logged) when the bus cannot be opened.
    static bool connectInBackground(const std::weak_ptr<Impl>& weak) {
        auto impl = weak.lock();
        if (!impl) return false;
        const bool opened = impl->openOnce();
        for (;;) {
            std::deque<std::function<void()>> waited;
            {
                std::lock_guard lock(impl->mutex);
                // Only the thread whose opening the calls waited for runs them.
                if (impl->drainer != std::this_thread::get_id()) break;
                // An opening begun since runs what waits once it ends: run
                // here, each call would find it in flight and wait again.
                if (impl->afterOpening.empty() || impl->openingInFlight) {
                    impl->drainer.reset();
                    break;
                }
                waited.swap(impl->afterOpening);
            }
            for (auto& call : waited) call();
        }
        return opened;
    }

    // connectInBackground's opening; the calls made while it was in flight
    // are left for this thread to run.
    bool openOnce() {
        std::lock_guard one(opening);
        std::string failure;
        {
            std::lock_guard lock(mutex);
            if (connected()) return true;
            if (stillUnreachable(failure)) return false;  // logged when it failed
            openingInFlight = true;
        }
        bool unanswered = false;
        GDBusConnection* bus = openBus(failure, unanswered);
        std::lock_guard lock(mutex);
        openingInFlight = false;
        // A thread still running earlier waiting calls goes on with these
        // too, so two threads never run them at once.
        if (!drainer) drainer = std::this_thread::get_id();
        if (!bus) {
            noteFailedOpening(unanswered, failure);
            RuntimeLog::warning("Notification server not reached: " + failure);
            return false;
        }
        // Another caller may have connected meanwhile.
        if (connected()) g_object_unref(bus);
        else adopt(bus);
        return true;
    }

    // Runs `work`, which opens the bus, where opening it holds no caller: on
    // a pool thread. A session bus that has to be launched through the X
    // display is opened on the caller's thread instead, as the rest of the
    // start's bus users (Qt's own, when the main loop starts) open it there:
    // two launches at once hold the second one for about three seconds.
    // An opening on the caller's thread may wait for the caller's time
    // (deferOpeningsOnTheCaller).
    bool opensTheBusOnTheCaller() const { return !options.busAddress && sessionBusNeedsLaunch(); }

    void runWhereTheBusOpens(std::function<void()> work) {
        if (!opensTheBusOnTheCaller()) return GlobalQueue::async(std::move(work));
        std::function<void(std::function<void()>)> later;
        {
            std::lock_guard lock(mutex);
            later = callerOpeningsLater;
        }
        if (later) later(std::move(work));
        else work();
    }

    // Runs `method` of `destination` on the centre's thread without blocking
    // the caller; `done` gets the reply or the error there.
    void callAsync(const char* destination, const char* path, const char* interface, const char* method,
                   GVariant* parameters, const GVariantType* replyType,
                   std::function<void(Impl&, GVariant*, GError*)> done) {
        struct Call {
            std::weak_ptr<Impl> impl;
            GDBusConnection* bus;
            const char* destination;
            const char* path;
            const char* interface;
            const char* method;
            GVariant* parameters;
            const GVariantType* replyType;
            gint timeout;
            std::function<void(Impl&, GVariant*, GError*)> done;
        };
        auto* call = new Call{weak_from_this(), G_DBUS_CONNECTION(g_object_ref(connection)), destination, path,
                              interface, method, parameters ? g_variant_ref_sink(parameters) : nullptr, replyType,
                              static_cast<gint>(options.timeout.count()), std::move(done)};
        g_main_context_invoke(
            context,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                // The reply is dispatched on this thread's context, the centre's.
                g_dbus_connection_call(
                    c->bus, c->destination, c->path, c->interface, c->method, c->parameters, c->replyType,
                    G_DBUS_CALL_FLAGS_NONE, c->timeout, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        std::unique_ptr<Call> c(static_cast<Call*>(data));
                        GErrorHolder error;
                        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error.error);
                        if (auto self = c->impl.lock()) c->done(*self, reply, error.error);
                        if (reply) g_variant_unref(reply);
                        if (c->parameters) g_variant_unref(c->parameters);
                        g_object_unref(c->bus);
                    },
                    c);
                return G_SOURCE_REMOVE;
            },
            call);
    }

    void askServerOwner() {
        callAsync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                  g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"), [](Impl& self, GVariant* reply, GError*) {
                      if (!reply) return;  // no server now: the next connection checks
                      const gchar* owner = nullptr;
                      g_variant_get(reply, "(&s)", &owner);
                      std::lock_guard lock(self.mutex);
                      if (self.serverOwner.empty()) self.settleKeptList(owner ? owner : "");
                  });
    }

    // A list kept by an earlier run stands only while the same server runs.
    void checkKeptList() {
        GErrorHolder error;
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetNameOwner",
                                                      g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE,
                                                      static_cast<gint>(options.timeout.count()), nullptr, &error.error);
        if (!reply) return;  // no server now: the next connection checks
        const gchar* owner = nullptr;
        g_variant_get(reply, "(&s)", &owner);
        settleKeptList(owner ? owner : "");
        g_variant_unref(reply);
    }

    // `owner` owns the server's name now (mutex held).
    void settleKeptList(const std::string& owner) {
        serverOwner = owner;
        if (!keptServer) return;
        if (*keptServer != serverOwner) {
            delivered.clear();
            keep();
        }
        keptServer.reset();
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
                    // Only the server's own signals: the bus checks the sender
                    // against the owner of the server's name.
                    ids.push_back(g_dbus_connection_signal_subscribe(
                        r->bus, kService, kService, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onSignal,
                        new std::weak_ptr<Impl>(r->impl->weak_from_this()),
                        [](gpointer p) { delete static_cast<std::weak_ptr<Impl>*>(p); }));
                }
                r->done.set_value(std::move(ids));
                return G_SOURCE_REMOVE;
            },
            &request);
        subscriptions = future.get();
    }

    static void onSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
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
        self->handleSignal(sender ? sender : "", name, id, text);
    }

    // `sender`: the server's unique name (the bus matched it to the owner).
    void handleSignal(const std::string& sender, const std::string& name, std::uint32_t id, const std::string& text) {
        std::optional<DeliveredNotification> found;
        std::shared_ptr<UserNotificationCenterDelegate> answer;
        UserNotificationResponse response;
        {
            std::lock_guard lock(mutex);
            // A click can come before the owner's answer: its sender is the owner.
            if (keptServer && !sender.empty()) settleKeptList(sender);
            const auto it = std::find_if(delivered.begin(), delivered.end(),
                                         [&](const auto& d) { return d.serverIdentifier == id; });
            if (it == delivered.end()) return;
            if (name == "NotificationClosed") {
                delivered.erase(it);
                keep();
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
            if (!answer) {
                if (waiting.size() < kWaitingResponses) waiting.push_back(response);
                return;
            }
        }
        answer->didReceive(response, [] {});
    }

    // Writes the delivered list when it is kept across runs (mutex held).
    void keep() const {
        if (options.deliveredFile && !keptServer) writeDelivered(*options.deliveredFile, serverOwner, delivered);
    }

    NotificationPermission askPermission() {
        if (permission) return *permission;
        std::string failure;
        GDBusConnection* bus = connect(failure);
        if (!bus) return NotificationPermission::unavailable;
        if (keptServer) checkKeptList();
        GErrorHolder error;
        GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "GetCapabilities", nullptr,
                                                      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                                      static_cast<gint>(options.timeout.count()), nullptr, &error.error);
        const auto answer = answerOfCapabilities(reply, error.error);
        if (reply) g_variant_unref(reply);
        return answer;
    }

    // The server's answer to GetCapabilities as a permission, kept once the
    // server has spoken (mutex held).
    NotificationPermission answerOfCapabilities(GVariant* reply, const GError* error) {
        if (reply) {
            if (!capabilities) capabilities = capabilitiesOf(reply);
            permission = NotificationPermission::granted;
            return *permission;
        }
        // No server, no answer: nothing is known yet. A server the bus could
        // not start (a desktop's notification daemon that fails without its
        // display) is none as well. Any other error is the server's own answer.
        if (error && error->domain == G_DBUS_ERROR &&
            (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
             error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_TIMEOUT ||
             error->code == G_DBUS_ERROR_DISCONNECTED || isStartFailure(error->code)))
            return NotificationPermission::unavailable;
        if (!error || error->domain == G_IO_ERROR) return NotificationPermission::unavailable;
        RuntimeLog::warning(std::string("The notification server refuses this program: ") +
                            (error->message ? error->message : ""));
        permission = NotificationPermission::refused;
        return *permission;
    }

    static bool isStartFailure(gint code) {
        switch (code) {
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
            default: return false;
        }
    }

    static std::vector<std::string> capabilitiesOf(GVariant* reply) {
        std::vector<std::string> list;
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(as)", &iter);
        const gchar* item = nullptr;
        while (g_variant_iter_loop(iter, "&s", &item)) list.emplace_back(item);
        g_variant_iter_free(iter);
        return list;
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
            capabilities = capabilitiesOf(reply);
            g_variant_unref(reply);
        }
        return std::find(capabilities->begin(), capabilities->end(), capability) != capabilities->end();
    }

    void removeDelivered(const std::vector<std::string>& requestIdentifiers) {
        std::lock_guard lock(mutex);
        // A post parked behind the opening is not in the list yet: the
        // removal waits behind it, lookup and all.
        if (deferWhileOpening("Removal of notifications",
                              [weak = weak_from_this(), requestIdentifiers] {
                                  if (auto self = weak.lock()) self->removeDelivered(requestIdentifiers);
                              }))
            return;
        std::string failure;
        GDBusConnection* bus = connect(failure);
        if (bus && keptServer) checkKeptList();
        std::vector<std::pair<std::string, std::uint32_t>> closing;
        for (const auto& request : requestIdentifiers) {
            const auto it = std::find_if(delivered.begin(), delivered.end(),
                                         [&](const auto& d) { return d.requestIdentifier == request; });
            if (it == delivered.end()) continue;
            closing.emplace_back(request, it->serverIdentifier);
            delivered.erase(it);
            keep();
        }
        if (closing.empty()) return;
        // They leave the list even so: the server may still show them.
        if (!bus) {
            RuntimeLog::warning("Closing of " + std::to_string(closing.size()) +
                                " notifications dropped: no session bus (" + failure + ")");
            return;
        }
        close(bus, closing);
    }

    // Asks the server to close shown notifications (mutex held).
    void close(GDBusConnection* bus, const std::vector<std::pair<std::string, std::uint32_t>>& closing) {
        for (const auto& [request, serverId] : closing) {
            std::string failure;
            GVariant* reply = call(bus, "CloseNotification", g_variant_new("(u)", serverId), nullptr, failure);
            if (reply) g_variant_unref(reply);
            else RuntimeLog::warning("Notification " + request + " not closed: " + failure);
        }
    }

    void post(const std::string& requestIdentifier, const UserNotificationContent& content,
              UserNotificationPresentation presentation) {
        std::lock_guard lock(mutex);
        if (deferWhileOpening("Notification " + requestIdentifier,
                              [weak = weak_from_this(), requestIdentifier, content, presentation] {
                                  if (auto self = weak.lock()) self->post(requestIdentifier, content, presentation);
                              }))
            return;
        std::string failure;
        GDBusConnection* bus = connect(failure);
        if (!bus) {
            RuntimeLog::warning("Notification " + requestIdentifier + " not shown: no session bus (" + failure + ")");
            return;
        }
        if (serverOwner.empty()) checkKeptList();
        const std::string body = offers(bus, "body-markup") ? escapedForMarkup(content.body) : content.body;
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "");
        const UserNotificationAction* replyAction = nullptr;
        for (const auto& category : categories) {
            if (category.identifier != content.categoryIdentifier) continue;
            for (const auto& action : category.actions) {
                if (action.textInput && !offers(bus, kInlineReplyKey)) continue;
                if (action.textInput) replyAction = &action;
                g_variant_builder_add(&actions, "s", action.textInput ? kInlineReplyKey : action.identifier.c_str());
                g_variant_builder_add(&actions, "s", action.title.c_str());
            }
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", kCategoryHint, g_variant_new_string(content.categoryIdentifier.c_str()));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(options.desktopEntry.c_str()));
        if (replyAction && !replyAction->textInputPlaceholder.empty())
            g_variant_builder_add(&hints, "{sv}", "x-kde-reply-placeholder-text",
                                  g_variant_new_string(replyAction->textInputPlaceholder.c_str()));
        if (replyAction && !replyAction->textInputButtonTitle.empty())
            g_variant_builder_add(&hints, "{sv}", "x-kde-reply-submit-button-text",
                                  g_variant_new_string(replyAction->textInputButtonTitle.c_str()));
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
        keep();
    }
};

UserNotificationCenter::UserNotificationCenter() : UserNotificationCenter(Options{}) {}

UserNotificationCenter::UserNotificationCenter(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    if (impl_->options.deliveredFile) {
        auto kept = readDelivered(*impl_->options.deliveredFile);
        impl_->delivered = std::move(kept.delivered);
        impl_->keptServer = std::move(kept.server);
    }
}

UserNotificationCenter::~UserNotificationCenter() = default;

UserNotificationCenter& UserNotificationCenter::current() {
    static auto* center = [] {
        Options options;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime && *runtime)
            options.deliveredFile = std::filesystem::path(runtime) / "calvoria" / "delivered-notifications.json";
        return new UserNotificationCenter(options);
    }();
    return *center;
}

NotificationPermission UserNotificationCenter::permission() {
    std::lock_guard lock(impl_->mutex);
    return impl_->askPermission();
}

void UserNotificationCenter::requestPermission(std::function<void(NotificationPermission)> completion) {
    // Loading gio and opening the bus take about a millisecond, and at start
    // the caller is the main thread before the first window; even a known
    // answer is read where the bus opens, where waiting for the lock costs no
    // frame.
    std::weak_ptr<Impl> weak = impl_;
    impl_->runWhereTheBusOpens([weak, completion = std::move(completion)] {
        auto impl = weak.lock();
        if (!impl) return;
        std::optional<NotificationPermission> settled;
        {
            std::lock_guard lock(impl->mutex);
            settled = impl->permission;
        }
        if (!settled && !Impl::connectInBackground(weak)) settled = NotificationPermission::unavailable;
        if (!settled) {
            std::lock_guard lock(impl->mutex);
            if (impl->permission) settled = impl->permission;
            else
                impl->callAsync(kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                [completion](Impl& self, GVariant* reply, GError* error) {
                                    NotificationPermission answer;
                                    {
                                        std::lock_guard lock(self.mutex);
                                        answer = self.answerOfCapabilities(reply, error);
                                    }
                                    if (completion) completion(answer);
                                });
        }
        if (settled && completion) completion(*settled);
    });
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

std::vector<UserNotificationCategory> UserNotificationCenter::notificationCategories() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->categories;
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    std::deque<UserNotificationResponse> waiting;
    std::shared_ptr<UserNotificationCenterDelegate> answer;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->delegate = std::move(delegate);
        answer = impl_->delegate.lock();
        if (answer) waiting.swap(impl_->waiting);
    }
    for (const auto& response : waiting) answer->didReceive(response, [] {});
    // Responses need the signal subscription even before the first post. It
    // is made where the bus opens: at start the caller is the main thread
    // before the first window, and gio's load and the bus's handshake are
    // not that window's. A response that arrives meanwhile still reaches
    // the delegate set here, through the signal thread.
    std::weak_ptr<Impl> weak = impl_;
    impl_->runWhereTheBusOpens([weak] { Impl::connectInBackground(weak); });
}

bool UserNotificationCenter::opensTheBusOnTheCaller() const { return impl_->opensTheBusOnTheCaller(); }

void UserNotificationCenter::deferOpeningsOnTheCaller(std::function<void(std::function<void()>)> later) {
    std::lock_guard lock(impl_->mutex);
    impl_->callerOpeningsLater = std::move(later);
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
    impl_->removeDelivered(requestIdentifiers);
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
