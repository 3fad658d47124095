#pragma once
// The device bridge: a few facts about the device from the application's Java
// device-information class, and the device's network-change messages passed on to the
// scripts ("GameLogic.InteractCallBack") once the content update has finished.
#include <cstdint>
#include <string>

#include "core/MonoSingleton.h"
#include "engine/platform/Java.h"

namespace GameHost {

class InteractManager : public MonoSingleton<InteractManager> {
 public:
  static constexpr int64_t kNoJavaFreeDiskSpace = INT64_MAX;

  int GetWifiSrength();  // spelt so on purpose: the scripts' interface (and the Java class's)
  int GetBatteryLevelRatio();
  int64_t GetFreeDiskSpace();  // in the Java side's unit (MiB in the headless engine)
  // "NetWork" so on purpose: the scripts' interface.
  std::string GetNetWorkType() const { return networkType; }
  // Tells the Java object to release itself; the manager stays.
  void Destroy();

  // A network-change message "type;code". Dropped while a content update runs; a
  // message without ";" or with a code that is not an integer raises after the type
  // was taken, and the scripts are not called.
  void NetConnectStateCallBack(const std::string& msg);

  // Whether a content update runs now. The boot installs it (the update driver sits
  // above the device bridge: its disk-space check reads the free space here).
  using UpdateRunning = bool (*)();
  static void SetUpdateRunning(UpdateRunning query) { updateRunning_ = query; }

  std::string networkType;

 protected:
  void Init() override;

 private:
  engine::java::AndroidJavaObject javaObject;
  static inline UpdateRunning updateRunning_ = nullptr;
};

}  // namespace GameHost
