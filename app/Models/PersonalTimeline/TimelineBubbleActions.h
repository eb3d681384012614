#pragma once
// Where the actions of a contact's bubble in the history list come from.
// The filterable timeline knows no window, clipboard or dialler: the
// program (and a screen test) installs the maker once, and the bubble asks
// it for its actions whenever the list reads them. Without a maker a
// bubble offers none.
//
// Threads: install before the first list shows bubbles; the maker is
// called on the main thread.

#include <functional>
#include <memory>
#include <vector>

#include "framework/DazErer/MessageAction.h"

namespace app {

class FilterablePersonalTimeline;

struct TimelineBubbleActions {
    using Actions = std::vector<std::shared_ptr<framework::MessageAction>>;
    using Maker = std::function<Actions(const std::shared_ptr<FilterablePersonalTimeline>&)>;

    TimelineBubbleActions() = delete;
    static void install(Maker maker);
    static Actions forTimeline(const std::shared_ptr<FilterablePersonalTimeline>& timeline);
};

}  // namespace app
