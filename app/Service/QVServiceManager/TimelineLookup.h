#pragma once
// The timeline a screen opens for a favourite, a speed-dial key or a chat
// conversation when the timeline cache may not hold it yet: the cached one,
// else one put together on the spot from the cached calls, voicemails and
// the entry's chat conversation, else a new one. A timeline made here is not
// put into the cache. Caller's thread (the screens: main).

#include <memory>

#include "app/Models/ConversationTimelineEntry.h"
#include "app/Models/PersonalTimeline.h"

namespace framework {
class Kurzwahl;
class VelistoFavorit;
}  // namespace framework

namespace app {

class QVServiceManager;

// Matched by identifier only: another contact that shares a number keeps
// its own timeline. A failed chat lookup gives a new empty timeline. Never
// null.
PersonalTimeline::Ptr makeTimeline(const std::shared_ptr<framework::VelistoFavorit>& favorit,
                                   QVServiceManager& manager);
// The first timeline the key (or conversation) shares a handle with; made
// anew for the key's contact (its linked one, else the key itself) or the
// conversation's partner when none does. Null when the chat lookup failed:
// the caller then opens nothing.
PersonalTimeline::Ptr makeTimeline(const std::shared_ptr<framework::Kurzwahl>& key, QVServiceManager& manager);
PersonalTimeline::Ptr makeTimeline(const TimelineConversationRef& conversation, QVServiceManager& manager);

}  // namespace app
