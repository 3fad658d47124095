#pragma once
// The component on the scene object "HarborSdk" that receives the SDK's results from
// the Java side (send-message facility, game thread) and hands each payload to the
// handler the current adapter keeps for that kind of result, or to the scripts.
// Payloads are logged only where a line says so, cut at 1 KiB; login payloads never.
#include <mutex>

#include "engine/scene/Component.h"

namespace GameHost {

class HarborSdkCallBack : public engine::Component {
 public:
  static constexpr const char* kObjectName = "HarborSdk";

  // Makes sure the object "HarborSdk" exists, carries one callback component and
  // survives scene changes.
  static void Init();

  void Awake() override;

  // The message handlers (also reachable through the send-message facility).
  void LoginCallBack(const std::string& data);
  void PayCallBack(const std::string& data);
  void LogoutCallBack(const std::string& data);
  void QuitCallBack(const std::string& data);
  void BindIdCallBack(const std::string& data);
  void DisMisGMContractCallBack(const std::string& data);
  void DidLocateUserCallBack(const std::string& data);
  void RedeemCallBack(const std::string& data);
  void GetChannelExtInfo(const std::string& data);
  void EventReportCallBack(const std::string& data);
  void StartCallBack(const std::string& data);

 private:
  static inline std::mutex _lock;
};

}  // namespace GameHost
