#pragma once
// The application's Java device-information class, as the headless engine offers it on
// the android platform. Its facts come from the device profile (--device file):
//   constructor ()                  recorded like every Java call
//   "GetWifiSrength" ()   int       "wifiStrength", 0 when absent
//   "GetBatteryLevelRatio" () int   "batteryLevel", 100 when absent
//   "GetFreeDiskSpace" () long      "freeDiskSpace" in MiB; when absent, the free space of
//                                   the file system holding the persistent data path
//   "Destroy" ()                    marks the object released ("destroyed" field)
// Network-change messages come from the device as send-message deliveries
// ("NetConnectStateCallBack" to the object "InteractManager"), e.g. the events file.
namespace engine {

inline constexpr const char* kDeviceInfoClass = "com.gamehost.engine.DeviceInfo";

class DeviceInfo {
 public:
  // Adds the class to the Java-side substitute (once; kept across resets).
  static void InstallJavaClass();
};

}  // namespace engine
