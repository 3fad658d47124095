#pragma once
// The network as the device reports it (Application::internetReachability), and whether
// this is the test device: what the content update asks before it goes online and
// chooses its server. Game thread only.

namespace engine {

class NetworkStatus {
 public:
  static bool Available();           // reachable at all
  static bool ViaLocalAreaNetwork();  // Wi-Fi or cable
  static bool ViaCarrier();          // a carrier data network
  // True when the device's unique identifier (device profile "deviceUniqueIdentifier")
  // equals the test-device identifier (setting "testDeviceId"; none by default).
  static bool OnTestDevice();
};

}  // namespace engine
