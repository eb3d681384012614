#pragma once
// Connects the REST controllers' API version gate to the API version the
// program last stored in the setting "restControllerManagerVersion".

#include <cstdint>

namespace velisto {
class RestControllerManager;
}

namespace framework {

template <class Value>
class CodableDefault;

// From now on every gate test of `manager` reads the setting's current
// value (the setting's value is shared, not copied).
void connectApiVersionGate(velisto::RestControllerManager& manager,
                           const CodableDefault<std::int64_t>& restControllerManagerVersion);

}  // namespace framework
