// Network state from the engine's reachability report, and the test-device check.
#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/base/Settings.h"
#include "util/Util.h"

namespace GameHost {

using engine::NetworkReachability;

bool Util::NetAvailable() {
  return engine::Application::internetReachability() != NetworkReachability::NotReachable;
}

bool Util::IsWifi() {
  return engine::Application::internetReachability() == NetworkReachability::ReachableViaLocalAreaNetwork;
}

bool Util::IsNet() {
  return engine::Application::internetReachability() == NetworkReachability::ReachableViaCarrierDataNetwork;
}

bool Util::IsWithinDomain() {
  // The test device's identifier is a build setting; without one no device is a test device.
  std::string testDevice = engine::Settings::GetString("testDeviceId", "");
  if (testDevice.empty()) return false;
  return engine::DeviceProfile::GetString("deviceUniqueIdentifier", "") == testDevice;
}

}  // namespace GameHost
