/*
 * Fills a Lua state from two tables of plain function pointers, a list of module names and three
 * direct calls. Control runs straight through RegisterHostClasses: global classes and singleton
 * bases, then the module tree, then the tweening, engine and UI bindings, then the GameHost
 * classes. The tables hold no state of their own, so the position of an entry is what decides when
 * it is registered. A new binding needs its header included here and an entry in the table that
 * matches its place.
 */
#include "boot/Registration.h"

#include <chrono>
#include <string>

#include "binding/Binding.h"
#include "core/AppConstBinding.h"
#include "core/MonoSingletonBinding.h"
#include "boot/GameManager.h"
#include "boot/GameManagerBinding.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "hotupdate/HotUpdateManager.h"
#include "hotupdate/HttpManager.h"
#include "hotupdate/HttpManagerBinding.h"
#include "net/NetworkBinding.h"
#include "packet/PacketBinding.h"
#include "presentation/ActionCtrlBinding.h"
#include "presentation/BezierCurveMoveBinding.h"
#include "presentation/EffectsBinding.h"
#include "presentation/GameObjectRefBinding.h"
#include "presentation/JoyStickBinding.h"
#include "presentation/MyCameraBinding.h"
#include "presentation/PlayerMoveCtrlBinding.h"
#include "presentation/RenderImageBinding.h"
#include "presentation/TriggerBinding.h"
#include "presentation/TweenUtilsBinding.h"
#include "presentation/UpdateMoveBinding.h"
#include "profiler/RuntimeProfilerBinding.h"
#include "resources/I18NManager.h"
#include "resources/LocalisationBinding.h"
#include "resources/ResourceManager.h"
#include "resources/ResourceManagerBinding.h"
#include "script/EngineApiBinding.h"
#include "script/LuaComponentBinding.h"
#include "script/LuaDebugToolBinding.h"
#include "script/LuaHelperBinding.h"
#include "script/LuaManager.h"
#include "script/LuaManagerBinding.h"
#include "script/LuaProfilerBinding.h"
#include "script/LuaValueInfoBinding.h"
#include "script/UIKitBinding.h"
#include "sdk/InteractManager.h"
#include "sdk/SDKManager.h"
#include "sdk/SdkBinding.h"
#include "util/UtilBinding.h"
#include "video/VideoBinding.h"

namespace GameHost {

namespace {

using Registrar = void (*)(lua_State*);

// Classes of the global module, in registration order (platform classes that are not
// built yet are absent).
const Registrar kGlobalClasses[] = {
    BindLuaLogger,
    BindTweenUtils,
    BindRenderImage,
    BindLuaProfiler,
    BindLuaDebugTool,
    BindLuaValueInfo,
    BindPropEnum,
    BindPlayerMoveCtrl,
    BindMyCamera,
    BindJoyStick,
    BindNetwork,
    BindGhostEffect,
    BindActionCtrl,
    BindLuaComponent,
    BindGameObjectRef,
    BindGreyScreen,
    BindUpdateMove,
    BindBezierCurveMove,
    BindRuntimeProfiler,
    BindVideo,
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

// Classes registered last, in this order. BindGameManager, for example, names
// MonoSingleton<GameManager> as its base and GameHost.GameManager as its script name; the base has
// its entry in kGlobalClasses and GameHost its entry in kModules, and both tables have been worked
// through by then.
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
    BindTrigger,
    BindCombineSkin,
    BindUIPackageHelper,
    BindI18NManager,
    BindLanguageType,
};

}  // namespace

void RegisterHostClasses(lua_State* L) {
  // The steady clock never goes backwards, so a change of the system time during registration
  // cannot distort the measured duration.
  const auto start = std::chrono::steady_clock::now();
  for (Registrar r : kGlobalClasses) r(L);
  // A listed parent comes before its dotted children, such as Tweening before Tweening.Core; keep
  // that order when adding a module.
  for (const char* module : kModules) binding::Module(L, module);
  BindTweening(L);
  BindEngineApi(L);
  BindUIKit(L);
  for (Registrar r : kGameHostClasses) r(L);
  // A duration over double counts in fractional seconds, so 250 ms is logged as 0.25. An exception
  // from a registrar leaves the function before this point, and no timing line is written.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine::Log::Info(engine::Format("Register lua type cost time: {0}", seconds));
}

}  // namespace GameHost
