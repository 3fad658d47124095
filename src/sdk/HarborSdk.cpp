/*
 * Creates the adapter on demand and holds it in the engine's process state, so that Instance and
 * ResetForTests work on the same pointer; after a reset the next Instance call builds a new
 * adapter with empty handler slots.
 */
#include "sdk/HarborSdk.h"

#include "engine/platform/Application.h"
#include "sdk/HarborSdkAndroid.h"
#include "sdk/HarborSdkCallBack.h"
#include "sdk/HarborSdkDefault.h"
#include "engine/base/ProcessState.h"

namespace GameHost {

namespace {
struct SdkInstance {
  std::unique_ptr<HarborSdk> sdk;
};
std::unique_ptr<HarborSdk>& TheInstance() { return engine::ProcessState::Get<SdkInstance>().sdk; }
}  // namespace

HarborSdk& HarborSdk::Instance() {
  auto& instance = TheInstance();
  if (!instance) {
    HarborSdkCallBack::Init();
    if (engine::Application::platform() == engine::RuntimePlatform::Android)
      instance = std::make_unique<HarborSdkAndroid>();
    else
      instance = std::make_unique<HarborSdkDefault>();
  }
  return *instance;
}

// References obtained from Instance before this call dangle afterwards.
void HarborSdk::ResetForTests() { TheInstance().reset(); }

}  // namespace GameHost
