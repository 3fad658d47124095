/*
 * Publishes AppConst to Lua as one class with two kinds of member. Run-time settings are
 * registered by address, so the binding is given the same storage in the process state that the
 * C++ code reads and writes. Fixed values are handed over as constants, with the character
 * literals wrapped in std::string first. A setting added to AppConst stays unknown to the scripts
 * until it has a line in this chain.
 */
#include "core/AppConstBinding.h"

#include <string>

#include "binding/Binding.h"
#include "core/AppConst.h"

namespace GameHost {

void BindAppConst(lua_State* L) {
  // Taking the address of a reference member yields the object it refers to, so &AppConst::WebUrl
  // points into AppConstState, not at the reference. ResetForTests assigns over that object in
  // place, which keeps these pointers valid. LuaDESKey differs: its lambda has a deduced return
  // type, which drops the reference and returns a std::string copy, and no pointer to the key is
  // handed out.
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

}  // namespace GameHost
