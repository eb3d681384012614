#include "QVRSimpleUI/SettingRows.h"

namespace qvrsimpleui {

QVSimpleTableViewRow::Ptr QVSimpleSwitchRow::simpleRow() {
    auto self = shared_from_this();
    return QVSimpleTableViewRow::make(title_, type_)
        ->isOn(setting_.wrappedValue())
        ->onChangeBoolValue([self](bool value) {
            if (self->customSetter_) self->customSetter_(value);
            else self->setting_.setWrappedValue(value);
            if (self->ondidChange_) self->ondidChange_(value);
        })
        ->withGroupReload(setting_.publisher().removeDuplicates().map([](const bool&) { return true; }))
        ->holding(self);
}

}  // namespace qvrsimpleui
