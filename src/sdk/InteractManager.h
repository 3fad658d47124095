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
  // Whether a content update runs now, handed in by whoever makes the bridge (the update
  // driver sits above it: its disk-space check reads the free space here). Without
  // one no message is dropped.
  using UpdateRunning = bool (*)();
  explicit InteractManager(UpdateRunning updateRunning = nullptr) : updateRunning_(updateRunning) {}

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

  std::string networkType;

 protected:
  void Init() override;

 private:
  engine::java::AndroidJavaObject javaObject;
  UpdateRunning updateRunning_;
};

}  // namespace GameHost
