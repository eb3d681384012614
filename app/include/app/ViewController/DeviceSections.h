#pragma once
// The table section of one chat device, as the own device list and a
// contact's device screen show it: identifier, name, set-up and last-seen
// dates (each date only when it is known), the security data (the dotted
// SHA-256 of the device's identity key, or "Unknown"), then a row to renew
// the device's keys when a user is given, and a red remove row when a
// remove action is given. The section is titled "Identity-Key für <id>"
// (callers may retitle it). Main thread.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QVRSimpleUI/QVSimpleTableViewSection.h"
#include "app/ViewController/ChatDeviceStore.h"

namespace app {

using DeviceDeleteAction = std::function<void(QWidget* cell)>;

qvrsimpleui::QVSimpleTableViewSection::Ptr buildDeviceSections(DeviceDeleteAction deleteAction,
                                                               std::optional<std::string> userName,
                                                               QWidget* presenter, const dazererkit::DeviceInfo& device,
                                                               std::shared_ptr<ChatDeviceStore> devices = nullptr);

}  // namespace app
