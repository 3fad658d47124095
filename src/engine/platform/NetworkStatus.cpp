#include "engine/platform/NetworkStatus.h"

#include <string>

#include "engine/base/Settings.h"
#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"

namespace engine {

bool NetworkStatus::Available() {
  return Application::internetReachability() != NetworkReachability::NotReachable;
}

bool NetworkStatus::ViaLocalAreaNetwork() {
  return Application::internetReachability() == NetworkReachability::ReachableViaLocalAreaNetwork;
}

bool NetworkStatus::ViaCarrier() {
  return Application::internetReachability() == NetworkReachability::ReachableViaCarrierDataNetwork;
}

bool NetworkStatus::OnTestDevice() {
  // The test device's identifier is a build setting; without one no device is a test device.
  const std::string testDevice = Settings::GetString("testDeviceId", "");
  if (testDevice.empty()) return false;
  return DeviceProfile::GetString("deviceUniqueIdentifier", "") == testDevice;
}

}  // namespace engine
