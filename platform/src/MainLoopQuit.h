#pragma once
// Ends a GLib main loop that runs (or is about to run) on a thread of its
// own. `g_main_loop_quit` from another thread is lost when that thread has
// not reached `g_main_loop_run` yet (the run marks the loop running again
// and a join after it waits for ever); a source of the loop's own context
// quits it whenever the loop comes to run it. The source holds no
// reference (the loop holds its context, so one would keep both for ever
// once the loop has ended): the caller keeps the loop until the thread has
// left its run, as a join or a run still under way does.

#include <glib.h>

namespace platform {

inline void quitLoopOnItsContext(GMainLoop* loop, GMainContext* context) {
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer running) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(running));
            return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(quit, context);
    g_source_unref(quit);
}

}  // namespace platform
