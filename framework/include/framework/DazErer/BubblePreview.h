#pragma once
// The preview shown for a bubble item: the item's own preview provider, or
// by default the item's bubble view 260 points wide with the standard
// padding, in a controller of preferred size 320 x 100 that keeps the item
// alive. Main thread.

#include <QWidget>

#include <memory>

#include "framework/DazErer/BubbleItem.h"

namespace framework {

std::unique_ptr<QWidget> makeBubblePreview(const std::shared_ptr<BubbleItem>& item);

}  // namespace framework
