#pragma once
// Reading the PEP items this system publishes: a user's device list, a
// device's key bundle and a user's global status. Only the first item is
// read; an item without payload counts as an empty one. Nothing here logs
// what it reads.
#include <functional>
#include <memory>

#include <gloox/pubsub.h>
#include <gloox/pubsubitem.h>

#include "dazerer/GlobalStatusData.h"
#include "dazerer/ServerDeviceInfoData.h"
#include "dazerer/keymanagment/KeyProvisioning.h"

namespace duzi {

std::unique_ptr<DeviceInfoList> parseOmemoDeviceList(const gloox::PubSub::ItemList& items);

// A float in [0, 1) that picks the one-time pre-key put first.
using RandomFloat = std::function<float()>;

struct ParsedKeyBundle {
    std::unique_ptr<KeyProvisioning::KeyBundleOmemo> bundle;
    // Identity key, signature and signed pre-key with its key are there and
    // every id was a decimal int32.
    bool complete = false;
};
ParsedKeyBundle parseOmemoKeyBundle(const gloox::PubSub::ItemList& items, const RandomFloat& random);

struct ParsedGlobalStatus {
    std::unique_ptr<GlobalStatusData_> status;
    // Every number was decimal and in range.
    bool readable = true;
};
ParsedGlobalStatus parseGlobalStatusList(const gloox::PubSub::ItemList& items);

} // namespace duzi
