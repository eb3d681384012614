#pragma once
// The missed calls this program marked read at the server, kept until the
// server's own list can be trusted to show the mark.
//
// A call list the server answered may have been read before the server
// took a mark in: a request sent while the mark was under way, or one that
// left before its acceptance came back. Such a list makes new call objects
// that say "unread", and a timeline rebuilt from it (a message arriving)
// counted the call again. Every list the program takes in passes through
// apply(): a call with a standing mark is read, unless the list was
// requested after the server accepted the mark (from then on the server's
// word holds; a cached list holds it once such an answer came). A refused
// mark stands no more. A mark is forgotten once the server's word holds
// and no request sent before the acceptance is still unanswered: lists
// are not loaded one at a time, and such an answer may come last.
//
// Threads: any; one lock, held briefly.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "app/Models/CallItem.h"

namespace app {

class CallReadMarks {
public:
    using Load = std::uint64_t;

    // Called as a request for the server's list is sent; its number goes
    // to apply() with the answer, or to loadFailed() without one.
    Load loadStarted();
    void loadFailed(Load load);

    void sent(std::int64_t serverID);
    // The server's answer to one sent mark.
    void answered(std::int64_t serverID, bool accepted);
    bool stands(std::int64_t serverID) const;

    // Marks read, in place, the calls of `calls` whose mark stands for this
    // list. `load`: the list answers that request; none: read from the
    // cache.
    void apply(const std::vector<CallItem::Ptr>& calls, std::optional<Load> load = std::nullopt);

private:
    struct Mark {
        int unanswered = 0;
        // The number of list requests sent when the server accepted it.
        std::optional<Load> acceptedAfter;
        // A list requested after the acceptance came.
        bool settled = false;
        bool heldBy(Load load) const { return unanswered == 0 && acceptedAfter && load > *acceptedAfter; }
    };
    void forgetSettledLocked();

    mutable std::mutex mutex_;
    Load loads_ = 0;
    std::set<Load> unansweredLoads_;
    std::map<std::int64_t, Mark> marks_;
};

}  // namespace app
