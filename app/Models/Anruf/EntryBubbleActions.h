#pragma once
// Where the actions of call and voicemail bubbles come from. The entries
// themselves know no clipboard, window or dialler: the program (and a
// screen test) installs the makers once, and each entry asks them for its
// actions whenever a list reads them. Without makers an entry offers none.
//
// Threads: install before the first list shows entries; the makers are
// called on the main thread.

#include <functional>
#include <memory>
#include <vector>

#include "framework/DazErer/MessageAction.h"

namespace app {

class CallItem;
class QVVoiceMail;

struct EntryBubbleActions {
    using Actions = std::vector<std::shared_ptr<framework::MessageAction>>;
    using CallMaker = std::function<Actions(const std::shared_ptr<CallItem>&)>;
    using VoiceMailMaker = std::function<Actions(const std::shared_ptr<QVVoiceMail>&)>;

    EntryBubbleActions() = delete;
    static void install(CallMaker calls, VoiceMailMaker voicemails);
    static Actions forCall(const std::shared_ptr<CallItem>& call);
    static Actions forVoiceMail(const std::shared_ptr<QVVoiceMail>& voicemail);
};

}  // namespace app
