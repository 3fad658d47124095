/*
 * Routes the SDK's named messages to whoever waits for them. Init puts the component on its scene
 * object, Awake registers a handler for each name in kMessages, and a message then reaches the
 * method of that row. Most of these methods look up the adapter's slot through Deliver; the others
 * log the payload or call script entry points. A new kind of result needs a method and a row in
 * the table.
 */
#include "sdk/HarborSdkCallBack.h"

#include "engine/base/Log.h"
#include "engine/scene/GameObject.h"
#include "core/EntryPoints.h"
#include "sdk/HarborSdk.h"

namespace GameHost {

namespace {

using Handler = void (HarborSdkCallBack::*)(const std::string&);

// Message name -> handler, for the send-message facility.
const std::pair<const char*, Handler> kMessages[] = {
    {"LoginCallBack", &HarborSdkCallBack::LoginCallBack},
    {"PayCallBack", &HarborSdkCallBack::PayCallBack},
    {"LogoutCallBack", &HarborSdkCallBack::LogoutCallBack},
    {"QuitCallBack", &HarborSdkCallBack::QuitCallBack},
    {"BindIdCallBack", &HarborSdkCallBack::BindIdCallBack},
    {"DisMisGMContractCallBack", &HarborSdkCallBack::DisMisGMContractCallBack},
    {"DidLocateUserCallBack", &HarborSdkCallBack::DidLocateUserCallBack},
    {"RedeemCallBack", &HarborSdkCallBack::RedeemCallBack},
    {"GetChannelExtInfo", &HarborSdkCallBack::GetChannelExtInfo},
    {"EventReportCallBack", &HarborSdkCallBack::EventReportCallBack},
    {"StartCallBack", &HarborSdkCallBack::StartCallBack},
};

// Hands `data` to the slot's handler; without one, logs `missing` and returns false.
bool Deliver(HandlerSlot HarborEvent::*slot, const std::string& data, const char* missing) {
  // Instance creates the adapter if there is none yet; its slots are then empty, so the message
  // counts as undelivered. Only the fixed text is logged then, not the payload.
  if ((HarborSdk::Instance().*slot).Invoke(data)) return true;
  engine::Log::Info(missing);
  return false;
}

}  // namespace

void HarborSdkCallBack::Init() {
  // Serialises the find-then-create steps; without the lock two concurrent first calls could each
  // miss the object and create one.
  std::lock_guard lock(_lock);
  // Looking the object up by name makes repeated calls harmless: a second Init finds object and
  // component and adds nothing. An object of that name without the component gets one.
  auto object = engine::GameObject::Find(kObjectName);
  if (!object) {
    object = engine::GameObject::Create(kObjectName);
    object->AddComponent<HarborSdkCallBack>();
  } else if (!object->GetComponent<HarborSdkCallBack>()) {
    object->AddComponent<HarborSdkCallBack>();
  }
  engine::DontDestroyOnLoad(*object);
}

void HarborSdkCallBack::Awake() {
  for (const auto& message : kMessages) {
    const Handler handler = message.second;
    // The closure captures `this` and a copy of the member pointer, so the registration is only
    // usable while the component lives.
    RegisterMessageHandler(message.first, [this, handler](const std::string& data) { (this->*handler)(data); });
  }
}

void HarborSdkCallBack::LoginCallBack(const std::string& data) {
  Deliver(&HarborEvent::loginEvent, data, "LoginEvent object is null");
}
void HarborSdkCallBack::PayCallBack(const std::string& data) {
  Deliver(&HarborEvent::payEvent, data, "PayEvent object is null");
}
void HarborSdkCallBack::QuitCallBack(const std::string& data) {
  Deliver(&HarborEvent::quitEvent, data, "QuitEvent object is null");
}
void HarborSdkCallBack::BindIdCallBack(const std::string& data) {
  Deliver(&HarborEvent::bindIdcardEvent, data, "BindIdcardEvent object is null");
}
void HarborSdkCallBack::DisMisGMContractCallBack(const std::string& data) {
  Deliver(&HarborEvent::dismissGMContractEvent, data, "DismissGMContractEvent object is null");
}
void HarborSdkCallBack::DidLocateUserCallBack(const std::string& data) {
  Deliver(&HarborEvent::locateEvent, data, "LocateEvent object is null");
}
void HarborSdkCallBack::RedeemCallBack(const std::string& data) {
  Deliver(&HarborEvent::redeemEvent, data, "RedeemEvent object is null");
}

// A logout the scripts did not ask for (no handler stored yet) goes to the scripts
// directly: first the game's own logout, then the SDK result callback.
void HarborSdkCallBack::LogoutCallBack(const std::string& data) {
  // Handlers stay in their slot after use, so once a logout handler is stored, later logouts go to
  // it as well and the calls below are skipped until the slot is emptied or the adapter is
  // replaced.
  if (Deliver(&HarborEvent::logoutEvent, data, "LogoutEvent object is null")) return;
  CallEntryPoint("GameLogic.LogoutGame");
  CallEntryPoint("GameLogic.SDKCallBack", std::string("LogoutCallBack"), data);
}

// Ends here: the answer is logged as an excerpt and not passed to the scripts.
void HarborSdkCallBack::GetChannelExtInfo(const std::string& data) {
  engine::Log::Info("GetChannelExtInfo " + engine::Log::Excerpt(data));
}
void HarborSdkCallBack::EventReportCallBack(const std::string& data) {
  engine::Log::Info("EventReportCallBack " + engine::Log::Excerpt(data));
}
void HarborSdkCallBack::StartCallBack(const std::string& data) {
  engine::Log::Info("StartCallBack " + engine::Log::Excerpt(data));
  // Start stores no handler in a slot, so the result goes straight to the scripts with its kind as
  // the first argument.
  CallEntryPoint("GameLogic.SDKCallBack", std::string("StartCallBack"), data);
}

}  // namespace GameHost
