/*
 * Reads from GIO which installed applications handle "tel:" links, and makes one of them the
 * default. Both public functions first call platform::openGio() and stop with a logged error when
 * it fails, because no gio function may be used before that. The desktop-file id links the two:
 * the list hands it out, and the setter looks it up again in a freshly read list.
 */
#include "app/ViewController/Settings/View/DesktopTelHandlers.h"

#include <gio/gio.h>

#include <memory>

#include "QVLogging/LoggerProvider.h"
#include "platform/DesktopBusLibraries.h"

namespace app {

namespace {
constexpr const char* kTelScheme = "x-scheme-handler/tel";

// GIO hands over both the list nodes and a reference on each application, so both are released
// here.
struct ListFree {
    // Through a function of ours: gio is opened late, and the program may
    // take no address of its functions before that.
    void operator()(GList* list) const {
        g_list_free_full(list, [](gpointer object) { g_object_unref(object); });
    }
};
struct ObjectFree {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
using AppList = std::unique_ptr<GList, ListFree>;
using AppRef = std::unique_ptr<GAppInfo, ObjectFree>;

// GIO returns null for an application without a desktop-file id; a std::string cannot be built
// from null, so it becomes an empty id.
std::string idOf(GAppInfo* info) {
    const char* id = g_app_info_get_id(info);
    return id ? id : "";
}
}  // namespace

std::vector<TelHandler> desktopTelHandlers() {
    std::vector<TelHandler> handlers;
    if (!platform::openGio()) {
        qvlogging::LoggerProvider::shared()->error("telHandleSelector: the desktop's handlers cannot be read without gio");
        return handlers;
    }
    // Null when the desktop has no default. defaultId is then empty, and since entries with an
    // empty id are skipped below, no handler is marked as default.
    AppRef fallback(g_app_info_get_default_for_type(kTelScheme, FALSE));
    const std::string defaultId = fallback ? idOf(fallback.get()) : std::string();
    AppList all(g_app_info_get_all_for_type(kTelScheme));
    for (GList* item = all.get(); item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const std::string id = idOf(info);
        if (id.empty()) continue;
        const char* name = g_app_info_get_display_name(info);
        handlers.push_back(TelHandler{name ? name : id, id, id == defaultId, std::nullopt});
    }
    return handlers;
}

bool makeDesktopTelHandlerDefault(const std::string& desktopId) {
    if (!platform::openGio()) {
        qvlogging::LoggerProvider::shared()->error("telHandleSelector: the default handler cannot be set without gio");
        return false;
    }
    AppList all(g_app_info_get_all_for_type(kTelScheme));
    for (GList* item = all.get(); item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        if (idOf(info) != desktopId) continue;
        // info is borrowed from the list and stays valid until `all` is destroyed at the return.
        GError* error = nullptr;
        const bool done = g_app_info_set_as_default_for_type(info, kTelScheme, &error);
        if (error) {
            qvlogging::LoggerProvider::shared()->error("telHandleSelector: the desktop refused the default handler");
            g_error_free(error);
        } else {
            qvlogging::LoggerProvider::shared()->info("telHandleSelector: " + desktopId);
        }
        return done;
    }
    return false;
}

}  // namespace app
