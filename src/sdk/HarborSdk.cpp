#include "sdk/HarborSdk.h"

#include "engine/platform/Application.h"
#include "sdk/HarborSdkAndroid.h"
#include "sdk/HarborSdkCallBack.h"
#include "sdk/HarborSdkDefault.h"

namespace GameHost {

HarborSdk& HarborSdk::Instance() {
  if (!_instance) {
    HarborSdkCallBack::Init();
    if (engine::Application::platform() == engine::RuntimePlatform::Android)
      _instance = std::make_unique<HarborSdkAndroid>();
    else
      _instance = std::make_unique<HarborSdkDefault>();
  }
  return *_instance;
}

void HarborSdk::ResetForTests() { _instance.reset(); }

}  // namespace GameHost
