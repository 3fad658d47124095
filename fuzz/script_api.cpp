// Calls the functions scripts can reach with arguments of every kind: the static
// functions of every registered class (found by walking the GameHost module tree and the
// other script-visible globals), instance methods on an instance where one can be had,
// and property setters. Every call is protected; the host must only ever answer with a
// Lua error. Each input is a list of calls: target (2 bytes), argument count and self,
// then one byte per argument choosing from a fixed palette.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <lua.hpp>

#include "binding/Binding.h"
#include "binding/StateData.h"
#include "boot/Main.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "engine/Engine.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/tween/TweenManager.h"
#include "engine/base/Log.h"
#include "engine/ui/UIEvents.h"
#include "engine/ui/UIObject.h"
#include "core/ScriptHost.h"
#include "presentation/MyCamera.h"
#include "script/LuaManager.h"

namespace {

// Functions that end or replace the process, or end the host under test, are not called.
// Class.Member (a method under either its class or a base) -> why
const char kSkipped[] = R"lua(
local host = "ends the Lua host under test (the host tests cover it)"
return {
  ["GameHost.Util.QuitGame"] = "ends the process at the end of the frame",
  ["GameHost.Util.ResartApp"] = "relaunches the application (on Android)",
  ["GameHost.LuaManager.Close"] = host,
  ["GameHost.LuaManager.DestroySelf"] = host,
  ["GameHost.LuaManager.Dispose"] = host,
  ["MonoSingleton_GameHost_LuaManager.DestroySelf"] = host,
  ["MonoSingleton_GameHost_LuaManager.Dispose"] = host,
  ["GameHost.GameManager.DestroySelf"] = host,
  ["GameHost.GameManager.Dispose"] = host,
  ["MonoSingleton_GameHost_GameManager.DestroySelf"] = host,
  ["MonoSingleton_GameHost_GameManager.Dispose"] = host,
}
)lua";

// Functions given texts of at most 100 bytes: the packet-definition matcher takes time
// quadratic in the text (seconds at 9000 bytes, and a 1000-byte text still takes a
// second under the sanitizers), a fault of its own.
const char kShortTextsOnly[] = R"lua(
return {"GameHost.PacketHelper.PktAddDefine", "GameHost.PacketHelper.PktAddField",
        "GameHost.PacketHelper.PktAddInterface"}
)lua";

// Builds the call targets and the argument palette; returns a function run(bytes).
const char kDriver[] = R"lua(
local classes, skipped, shortTextsOnly = ...
-- The calls may change any global: the driver keeps what it uses.
local pcall, unpack, type, ipairs, pairs = pcall, unpack, type, ipairs, pairs
local trace = os.getenv("GH_FUZZ_TRACE") and io.stderr
local targets, seen = {}, {}
local standard = {}
-- Lua's own libraries; the host's replacements (print, dofile, loadfile, require,
-- collectgarbage) are called.
for _, k in ipairs({"_G", "_VERSION", "string", "table", "math", "io", "os", "debug", "coroutine", "package",
                    "jit", "bit", "ffi", "module", "load", "loadstring", "assert", "error", "pcall", "xpcall",
                    "select", "type", "next", "pairs", "ipairs", "unpack", "tostring", "tonumber", "rawget",
                    "rawset", "rawequal", "setmetatable", "getmetatable", "setfenv", "getfenv", "newproxy",
                    "gcinfo"}) do
  standard[k] = true
end

local function add(name, call)
  if skipped[(name:gsub(":", "."))] or seen[name] then return end
  seen[name] = true
  targets[#targets + 1] = {name = name, call = call}
end
local short = {}
for _, name in ipairs(shortTextsOnly) do short[name] = true end

-- Plain functions and nested module tables; class tables are added as classes below.
local walked = {}
local function walk(prefix, t, depth)
  if walked[t] or depth > 5 then return end
  walked[t] = true
  for k, v in pairs(t) do
    if type(k) == "string" then
      local name = prefix == "" and k or prefix .. "." .. k
      if prefix == "" and standard[k] then
        -- not the host's
      elseif type(v) == "function" then
        add(name, function(self, ...) return v(...) end)
      elseif type(v) == "table" then
        walk(name, v, depth + 1)
      end
    end
  end
end
walk("", _G, 0)

-- Objects of classes that scripts get from the host rather than from New (FuzzInstances,
-- made by the boot below), then Instance or New.
local instances = FuzzInstances or {}
local function instanceOf(cls, name)
  if instances[name] ~= nil then return instances[name] end
  for _, make in ipairs({function() return cls.Instance end, function() return cls.New() end}) do
    local ok, obj = pcall(make)
    if ok and obj ~= nil then return obj end
  end
end

for _, c in ipairs(classes) do
  local obj = instanceOf(c.class, c.name)
  for k, m in pairs(c.methods) do
    if type(k) == "string" and type(m) == "function" then
      add(c.name .. ":" .. k, function(self, ...) return m(self == nil and obj or self, ...) end)
    end
  end
  for k in pairs(c.setters) do
    add(c.name .. "." .. k .. "=", function(self, v) (self == nil and obj or self)[k] = v end)
  end
  for k in pairs(c.staticSetters) do
    add(c.name .. "." .. k .. "=static", function(_, v) c.class[k] = v end)
  end
end
table.sort(targets, function(a, b) return a.name < b.name end)

local huge = string.rep("x", 1048576)
-- A script class for LuaComponent.Add: its instances' lifecycle calls run (one fails).
local component = {New = function(cls) return setmetatable({}, cls) end, Awake = function() end,
                   Start = function() error("start failed") end, OnDestroy = function() end}
component.__index = component
local function pack(...) return {n = select("#", ...), ...} end
local palette = pack(
  nil, true, false, 0, 1, -1, 2, 255, 256, 65535, 65536, 2147483647, -2147483648, 4294967295, 4294967296,
  9007199254740992, -9007199254740992, 2^63, -2^63, 2^64, 1/0, -1/0, 0/0, 0.5, -0.5, 1e308, 5e-324,
  "", "a", "0", "-1", "1e309", "nan", "GameHost.Util", "GameHost", "Main", "a.b", "a/b", "x.txt", "%s%n%d",
  "\0", "\255\254", string.rep("y", 9000), huge, "http://127.0.0.1:1/", "127.0.0.1",
  {}, {1, 2, 3}, {a = 1, b = "c"}, {{}, {{}}}, setmetatable({}, {__index = function() error("index") end}),
  function() end, function() error("callback failed") end, function(...) return ... end,
  newproxy(true), coroutine.create(function() end), GameHost, print, component)
for _, c in ipairs(classes) do
  palette.n = palette.n + 1
  palette[palette.n] = instanceOf(c.class, c.name) or c.class
end
-- A live tween handle, made anew before every input (a call may end it, and a stale one
-- stays in the palette as well), and an ease kind.
local TweenFloat = TweenUtils.TweenFloat
palette.n = palette.n + 3
local freshTween, staleTween = palette.n - 2, palette.n - 1
palette[palette.n] = Tweening.Ease.OutBack
local paletteSize = palette.n

local stats = {calls = 0, errors = 0}
local function run(bytes)
  local i, n = 1, #bytes
  local calls = 0
  palette[staleTween] = palette[freshTween]
  palette[freshTween] = TweenFloat(0, 1, 0.1, function() end)
  while i + 2 <= n and calls < 8 do
    local hi, lo, shape = bytes:byte(i, i + 2)
    i = i + 3
    local t = targets[(hi * 256 + lo) % #targets + 1]
    local argc = shape % 6
    local self = nil
    if shape >= 128 and i <= n then self = palette[bytes:byte(i) % paletteSize + 1] i = i + 1 end
    local args = {}
    for a = 1, argc do
      if i > n then break end
      args[a] = palette[bytes:byte(i) % paletteSize + 1]
      if short[t.name] and type(args[a]) == "string" then args[a] = args[a]:sub(1, 100) end
      i = i + 1
    end
    if trace then trace:write(t.name, "\n") end
    local ok = pcall(t.call, self, unpack(args, 1, argc))
    stats.calls = stats.calls + 1
    if not ok then stats.errors = stats.errors + 1 end
    calls = calls + 1
  end
end
return run, #targets, targets
)lua";

// Objects of the classes without New, the way scripts meet them: a transform (and so a
// component), a UI tree on the root with its display objects and listeners, an event, the
// follow camera on a main camera, the scene helpers' components (a GameObjectRef holding
// two objects, a Trigger), the UI flights on the UI tree's scene object.
const char kInstances[] = R"lua(
local ui = ...
local go = EngineApi.GameObject.New("fuzz")
local refs = GameObjectRef.Add(EngineApi.GameObject.New("fuzzRefs"))
refs.objList = {EngineApi.GameObject.New("fuzzA"), EngineApi.GameObject.New("fuzzB")}
refs.nameList = {"a", "b"}
FuzzInstances = {
  ["GameObjectRef"] = refs,
  ["GameHost.Trigger"] = GameHost.Trigger.Add(go),
  ["EngineApi.Transform"] = go.transform,
  ["EngineApi.Component"] = go.transform,
  ["UIKit.UIObject"] = ui,
  ["UIKit.EventListener"] = ui.onClick,
  ["UIKit.EventContext"] = select(2, ...),
  ["UIKit.InputEvent"] = select(2, ...).inputEvent,
  ["MyCamera"] = select(3, ...),
  ["UpdateMove"] = ui:AddGameObjComponent(UpdateMove),
  ["BezierCurveMove"] = ui:AddGameObjComponent(BezierCurveMove),
}
)lua";

void PushInstances(lua_State* L) {
  using namespace engine::ui;
  auto panel = std::make_shared<UIObject>(ObjectKind::Component, "FuzzPanel");
  panel->SetSize(100, 100);
  panel->AddChild(std::make_shared<UIObject>(ObjectKind::Button, "button"));
  UIRoot::AddChild(panel);
  auto context = std::make_shared<EventContext>();
  context->sender = context->initiator = panel;
  if (luaL_loadbuffer(L, kInstances, sizeof(kInstances) - 1, "=instances") != 0) std::abort();
  binding::Push(L, panel);
  binding::Push(L, context);
  auto camera = engine::GameObject::Create("FuzzCamera");
  camera->AddComponent<engine::Camera>()->isMainCamera = true;
  binding::Push(L, camera->AddComponent<MyCamera>());
  binding::ProtectedCall(L, 3, 0);
}

lua_State* g_L = nullptr;
int g_run = LUA_NOREF;

// For every registered class: {name, class, methods, setters, staticSetters}.
void PushClasses(lua_State* L) {
  binding::StateData& d = binding::Data(L);
  std::vector<std::string> lazy;  // registered first, so that every class is listed
  for (const auto& [name, _] : d.lazy) lazy.push_back(name);
  for (const std::string& name : lazy) {
    binding::PushClass(L, name);
    lua_pop(L, 1);
  }
  lua_newtable(L);
  int i = 0;
  for (const auto& [name, info] : d.classes) {
    lua_createtable(L, 0, 5);
    lua_pushlstring(L, name.data(), name.size());
    lua_setfield(L, -2, "name");
    const std::pair<const char*, int> refs[] = {{"class", info->classRef},
                                                {"methods", info->methodsRef},
                                                {"setters", info->settersRef},
                                                {"staticSetters", info->staticSettersRef}};
    for (const auto& [field, ref] : refs) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
      }
      lua_setfield(L, -2, field);
    }
    lua_rawseti(L, -2, ++i);
  }
}

void Boot() {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("gh_fuzz_script_api_" + std::to_string(::getpid()));
  fs::create_directories(root / "app" / "Lua");
  fs::create_directories(root / "app" / "StreamingAssets");
  fs::create_directories(root / "data");
  std::ofstream(root / "app" / "Lua" / "Main.lua") << "function Main() end\n";
  engine::Log::SetEchoToStderr(false);
  engine::Application::SetDataPath((root / "app").string());
  engine::Application::SetStreamingAssetsPath((root / "app" / "StreamingAssets").string());
  engine::Application::SetPersistentDataPath((root / "data").string());
  engine::Engine::Instance().SetFakeDeltaTime(1.0 / 30);
  auto boot = engine::GameObject::Create("Main");
  boot->AddComponent<GameHost::Main>();
  // The game starts once the finishing step has loaded the manifest on the loader threads.
  for (int frame = 0; frame < 5000 && !GameHost::ScriptHost::RunningState(); ++frame) {
    engine::Engine::Instance().RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The host's crash reporter would take the signals the sanitizers report with.
  engine::CrashReporter::DisableExceptionHandler();
  g_L = GameHost::ScriptHost::RunningState();
  fs::current_path(root / "data");  // relative paths a call may write land here (after libFuzzer read its paths)
  if (!g_L) std::abort();

  lua_State* L = g_L;
  binding::SetPrintSink(L, [](std::string_view) {});
  PushInstances(L);
  if (luaL_loadbuffer(L, kDriver, sizeof(kDriver) - 1, "=driver") != 0) std::abort();
  PushClasses(L);
  for (const auto& chunk : {std::string_view(kSkipped), std::string_view(kShortTextsOnly)}) {
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=lists") != 0 || lua_pcall(L, 0, 1, 0) != 0) std::abort();
  }
  binding::ProtectedCall(L, 3, 2);
  std::fprintf(stderr, "script_api: %d call targets\n", static_cast<int>(lua_tointeger(L, -1)));
  lua_pop(L, 1);
  g_run = luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

// The bound objects are owned by userdata in LuaJIT's own memory, which the leak check
// does not scan: every one of them would be reported as leaked.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = GameHost::ScriptHost::RunningState();
  if (L != g_L) std::abort();  // a call closed the host: the skip list misses it
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_run);
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  try {
    binding::ProtectedCall(L, 1, 0);
  } catch (const binding::ScriptError& e) {
    std::fprintf(stderr, "driver failed: %s\n", e.Describe().c_str());
    std::abort();
  }
  engine::Engine::Instance().RunFrames(1);  // deferred work of the calls (tweens step too)
  // Tweens made by the calls go with the input (an endless one would pile up otherwise).
  engine::tween::TweenManager::Instance().KillOwnedBy(L);
  engine::Log::ClearEntries();              // kept in memory for the tests
  if (lua_gettop(L) != top) std::abort();
  return 0;
}
