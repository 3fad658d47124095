#include "boot/Registration.h"

#include <chrono>
#include <string>

#include "binding/Binding.h"
#include "core/AppConst.h"
#include "core/ScriptHost.h"
#include "boot/GameManager.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "hotupdate/HotUpdateManager.h"
#include "hotupdate/HttpManager.h"
#include "net/NetworkBinding.h"
#include "packet/PacketBinding.h"
#include "packet/PacketHelper.h"
#include "resources/I18NManager.h"
#include "resources/LocalisationBinding.h"
#include "resources/ResourceManager.h"
#include "resources/ResourceManagerBinding.h"
#include "script/EngineApiBinding.h"
#include "script/LuaHelper.h"
#include "script/LuaManager.h"
#include "script/UIKitBinding.h"
#include "sdk/InteractManager.h"
#include "sdk/SDKManager.h"
#include "sdk/SdkBinding.h"
#include "util/UtilBinding.h"

namespace GameHost {

namespace {

// The binding layer's logger class: script lines into the engine log.
struct LuaLogger {};

void BindLogger(lua_State* L) {
  binding::Class<LuaLogger>(L, "LuaLogger")
      .StaticFunction("Log", [](const std::string& text) { engine::Log::Info(text); })
      .StaticFunction("LogWarning", [](const std::string& text) { engine::Log::Warning(text); })
      .StaticFunction("LogError", [](const std::string& text) { engine::Log::Error(text); });
}

// "MonoSingleton_" + the manager's namespace-qualified name with "." as "_".
template <class T>
void BindSingletonBase(lua_State* L) {
  using Base = MonoSingleton<T>;
  const std::string name = "MonoSingleton_GameHost_" + engine::ShortTypeName(typeid(T));
  binding::Class<Base>(L, name)
      .StaticProperty("Instance", [] { return T::Instance(); })
      .Method("Startup", &Base::Startup)
      .Method("DestroySelf", &Base::DestroySelf)
      .Method("Dispose", &Base::Dispose);
}

void BindAppConst(lua_State* L) {
  binding::Class<AppConst>(L, "GameHost.AppConst")
      .Factory([] { return AppConst{}; })
      .StaticProperty("UpdateMode", &AppConst::UpdateMode)
      .StaticProperty("LuaByteMode", &AppConst::LuaByteMode)
      .StaticProperty("LuaBundleMode", &AppConst::LuaBundleMode)
      .StaticProperty("LuaDESKey", [] { return AppConst::LuaDESKey(); })
      .StaticProperty("AppName", &AppConst::AppName)
      .StaticProperty("LuaTempDir", &AppConst::LuaTempDir)
      .StaticProperty("AppPrefix", &AppConst::AppPrefix)
      .Constant("ExtName", std::string(AppConst::ExtName))
      .Constant("AssetDir", std::string(AppConst::AssetDir))
      .StaticProperty("WebUrl", &AppConst::WebUrl)
      .StaticProperty("HotUpdateUrl", &AppConst::HotUpdateUrl)
      .StaticProperty("UserId", &AppConst::UserId)
      .StaticProperty("SocketPort", &AppConst::SocketPort)
      .StaticProperty("SocketAddress", &AppConst::SocketAddress)
      .StaticProperty("Version", &AppConst::Version)
      .StaticProperty("DesignDPI", &AppConst::DesignDPI)
      .StaticProperty("bDebugLog", &AppConst::bDebugLog)
      .StaticProperty("bFpsAndPing", &AppConst::bFpsAndPing)
      .Constant("TimerInterval", AppConst::TimerInterval)
      .Constant("GameFrameRate", AppConst::GameFrameRate)
      .Constant("uiFileName", std::string(AppConst::uiFileName))
      .Constant("aiFileName", std::string(AppConst::aiFileName))
      .Constant("animationClipFileName", std::string(AppConst::animationClipFileName))
      .Constant("animatorOverrideFileName", std::string(AppConst::animatorOverrideFileName))
      .Constant("animatorOverrideFileName_ui", std::string(AppConst::animatorOverrideFileName_ui))
      .Constant("actionConfigFileName", std::string(AppConst::actionConfigFileName))
      .Constant("effectConfigFileName", std::string(AppConst::effectConfigFileName))
      .Constant("artFileName", std::string(AppConst::artFileName))
      .Constant("effectFileName", std::string(AppConst::effectFileName))
      .Constant("magicFileName", std::string(AppConst::magicFileName))
      .Constant("modelFileName", std::string(AppConst::modelFileName))
      .Constant("soundFileName", std::string(AppConst::soundFileName))
      .Constant("sceneFileName", std::string(AppConst::sceneFileName))
      .Constant("shaderFileName", std::string(AppConst::shaderFileName))
      .StaticProperty("PlatformName", &AppConst::PlatformName);
}

void BindLuaHelper(lua_State* L) {
  binding::Class<LuaHelper>(L, "GameHost.LuaHelper")
      .RawStaticFunction("GetType", &LuaHelper::GetType)
      .StaticFunction("GetResManager", &LuaHelper::GetResManager)
      .StaticFunction("GetHttpManager", &LuaHelper::GetHttpManager)
      .StaticFunction("GetHotUpdateManager", &LuaHelper::GetHotUpdateManager)
      .StaticFunction("GetSDKManager", &LuaHelper::GetSDKManager)
      .StaticFunction("GetInteractManager", &LuaHelper::GetInteractManager)
      .StaticFunction("GetI18NManager", &LuaHelper::GetI18NManager);
}

void BindGameManager(lua_State* L) {
  binding::Class<GameManager, MonoSingleton<GameManager>>(L, "GameHost.GameManager")
      .Method("Update", [](GameManager& gm) { gm.Update(); });
}

void BindLuaManager(lua_State* L) {
  binding::Class<LuaManager, MonoSingleton<LuaManager>>(L, "GameHost.LuaManager")
      .Method("InitStart", &LuaManager::InitStart)
      .Method("DoFile", &LuaManager::DoFile)
      .Method("DoString", [](LuaManager& m, const std::string& code) { m.DoString(code); })
      .RawMethod("GetLuaState",
                 [](lua_State* L) {
                   // The state as a light userdata: scripts can only hand it back to the host.
                   lua_pushlightuserdata(L, ScriptHost::RunningState());
                   return 1;
                 })
      .Method("AttachProfiler", &LuaManager::AttachProfiler)
      .Method("DetachProfiler", &LuaManager::DetachProfiler)
      .Method("LuaGC", &LuaManager::LuaGC)
      .Method("Close", &LuaManager::Close);
}

// "GetWifiSrength" and "GetNetWorkType" are spelt so on purpose: the scripts' interface.
void BindInteractManager(lua_State* L) {
  binding::Class<InteractManager, MonoSingleton<InteractManager>>(L, "GameHost.InteractManager")
      .Method("GetWifiSrength", &InteractManager::GetWifiSrength)
      .Method("GetBatteryLevelRatio", &InteractManager::GetBatteryLevelRatio)
      .Method("GetFreeDiskSpace", &InteractManager::GetFreeDiskSpace)
      .Method("GetNetWorkType", &InteractManager::GetNetWorkType)
      .Method("Destroy", &InteractManager::Destroy);
}

// A manager whose own members join later: the class with its singleton base.
template <class T>
void BindManager(lua_State* L, const char* fullName) {
  binding::Class<T, MonoSingleton<T>>(L, fullName);
}

using Registrar = void (*)(lua_State*);

// Classes of the global module, in registration order (platform classes that are not
// built yet are absent).
const Registrar kGlobalClasses[] = {
    BindLogger,
    BindPropEnum,
    BindNetwork,
    BindSingletonBase<GameManager>,
    BindSingletonBase<HotUpdateManager>,
    BindSingletonBase<HttpManager>,
    BindSingletonBase<I18NManager>,
    BindSingletonBase<InteractManager>,
    BindSingletonBase<LuaManager>,
    BindSingletonBase<ResourceManager>,
    BindSingletonBase<SDKManager>,
};

// The module tree, in registration order.
const char* const kModules[] = {
    "HostBinding",
    "Tweening", "Tweening.Core",
    "EngineApi", "EngineApi.AI", "EngineApi.Profiling", "EngineApi.SceneManagement", "EngineApi.Tilemaps",
    "EngineApi.Events",
    "HostLib", "HostLib.Collections.Generic", "HostLib.Data.Common", "HostLib.ComponentModel",
    "UIKit",
    "SQLite",
    "GameHost",
    "CrashReport",
};

const Registrar kGameHostClasses[] = {
    BindUtil,
    BindTimeUtil,
    BindAppConst,
    BindLuaHelper,
    BindGameManager,
    BindLuaManager,
    BindResourceManager,
    BindSDKManager,
    BindHotUpdateManager,
    BindInteractManager,
    BindHttpManager,
    BindPacketHelper,
    BindPktDefine,
    BindPktInterface,
    BindUIPackageHelper,
    BindI18NManager,
    BindLanguageType,
};

}  // namespace

void RegisterHostClasses(lua_State* L) {
  const auto start = std::chrono::steady_clock::now();
  for (Registrar r : kGlobalClasses) r(L);
  for (const char* module : kModules) binding::Module(L, module);
  BindEngineApi(L);
  BindUIKit(L);
  for (Registrar r : kGameHostClasses) r(L);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine::Log::Info(engine::Format("Register lua type cost time: {0}", seconds));
}

}  // namespace GameHost
