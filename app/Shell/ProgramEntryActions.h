#pragma once
// The services the program's call and voicemail bubbles act through: the
// shared service manager, the dial requests of the call control (dialled
// from a background queue, with the requesting screen for the waiting
// screen), the desktop clipboard and the alert manager. Chat message
// bubbles act through the shared chat service (its repository and sending),
// the clipboard, the in-app viewer, the share menu and the alert manager.
// Main thread.

#include "app/Models/MessageAction/ChatMessageActions.h"
#include "app/Util/Extensions/EntryBubbleActionMakers.h"
#include "app/Views/TimelineBubbleActionMakers.h"

namespace app {

EntryActionServices programEntryActionServices();
// The same, and for the history list's contact bubbles the navigation
// coordinator of the presenting list.
TimelineActionServices programTimelineActionServices();
ChatMessageActionServices programChatMessageActionServices();

}  // namespace app
