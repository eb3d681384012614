#pragma once
// What a driver inside the program reads off a conversation as the user
// sees it: the status picture that the visible cell of an outgoing message
// draws (sent, delivered, read, failed), named by its asset.

#include <QWidget>

#include <optional>
#include <string>

#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCellWrapperView.h"
#include "framework/Views/Asset.h"

namespace apptest {

// The asset name of the status picture drawn by the visible cell of the
// outgoing message `text` in `screen`: "none" without a visible picture,
// "?" for a picture of no status, "no cell" while no such cell is shown.
inline std::string shownOutgoingStatus(QWidget& screen, const std::string& text) {
    for (auto* cell : screen.findChildren<app::BubbleCellWrapperView*>()) {
        const auto* bubble = dynamic_cast<const app::ChatMessageBubble*>(cell->bubbleItem().get());
        if (!cell->isVisible() || !bubble || !bubble->message()->outgoing() ||
            bubble->message()->content() != std::optional<std::string>(text))
            continue;
        const auto* status = cell->statusView();
        if (!status->isVisible() || !status->hasImage()) return "none";
        for (const char* name : {"vl_chat_gesendet_44h", "vl_chat_empfangen_44h", "vl_chat_gelesen_44h",
                                 "vl_chat_fehler_44h", "vl_chat_44h"})
            if (status->image().image == framework::ImageAsset{name}.image()) return name;
        return "?";
    }
    return "no cell";
}

}  // namespace apptest
