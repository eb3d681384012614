/*
 * Widget that takes the width offered and keeps its hinted height.
 */
#include "framework/Views/FullWidth.h"

namespace framework {

FullWidth::FullWidth(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

}  // namespace framework
