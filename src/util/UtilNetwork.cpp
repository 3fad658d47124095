// Network state and the test-device check, for the scripts: engine::NetworkStatus.
#include "engine/platform/NetworkStatus.h"
#include "util/Util.h"

namespace GameHost {

bool Util::NetAvailable() { return engine::NetworkStatus::Available(); }

bool Util::IsWifi() { return engine::NetworkStatus::ViaLocalAreaNetwork(); }

bool Util::IsNet() { return engine::NetworkStatus::ViaCarrier(); }

bool Util::IsWithinDomain() { return engine::NetworkStatus::OnTestDevice(); }

}  // namespace GameHost
