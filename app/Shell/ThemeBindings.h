#pragma once
// The launch's theme bindings: the table kit's look (tint, tab-bar tint,
// cell and background colours, check marks) follows the current theme, each
// kit table screen binds the default look of its bars, and the kit's
// coordinator is the application's. A desktop has no bar appearance proxy:
// the bars take their colours per screen through that binding.
//
// Main thread. The returned tokens keep the theme subscriptions alive.

#include <vector>

#include "platform/Cancellable.h"

namespace framework {
class ThemeManager;
}

namespace app {

class ThemeBindings {
public:
    ThemeBindings() = delete;
    // Binds to `themes` (none: the shared theme manager); the current theme
    // applies at once, and each applied theme is announced once through the
    // kit's change publisher.
    static std::vector<platform::Cancellable> apply(framework::ThemeManager* themes = nullptr);
};

}  // namespace app
