#pragma once
// Owns the Lua state of the game scripts: builds it once the content is current,
// registers the host classes and the packet functions, sets the script search paths and
// bundles, runs "Main.lua" and its Main, and attaches the per-frame looper.
#include <exception>
#include <memory>
#include <string>

#include "binding/Binding.h"
#include "core/MonoSingleton.h"

namespace GameHost {

class LuaLoader;

class LuaManager : public MonoSingleton<LuaManager> {
 public:
  ~LuaManager() override;
  // Search paths, bundles, start of the state, Main, looper. Scripts may call it again.
  void InitStart();
  void DoFile(const std::string& filename);
  void DoString(const std::string& code);
  template <class T>
  T DoString(const std::string& code) {
    RequireState();
    return lua->DoString<T>(code, "LuaState");
  }
  lua_State* GetLuaState() const { return lua ? lua->get() : nullptr; }
  void AttachProfiler();
  void DetachProfiler();
  void LuaGC();
  void Close();

  // Registers the host classes in each new state. The boot installs it: the module
  // tree names every subsystem, and those sit above the Lua host.
  using ClassRegistrar = void (*)(lua_State*);
  static void SetClassRegistrar(ClassRegistrar registrar);
  // The state of the live Lua host, or null (no manager, refused to start, closed).
  static lua_State* RunningState();
  LuaLoader* Loader() const { return loader; }
  // The error that ended the last start-up (Main.lua or Main), taken once.
  std::exception_ptr TakeStartError();
  // Where the binding layer's own scripts live, below the application data path.
  static constexpr const char* kBindingScriptFolder = "Binding/Lua";

 protected:
  void Init() override;

 private:
  void RequireState() const;
  void AddSearchPaths();
  void AddBundles();
  void AttachLooper();

  std::unique_ptr<binding::LuaState> lua;
  LuaLoader* loader = nullptr;  // owned by the state's reader slot while the state lives
  std::shared_ptr<engine::Component> loop;
  binding::LuaTable profiler;
  std::exception_ptr startError_;
  static inline ClassRegistrar classRegistrar_ = nullptr;
};

}  // namespace GameHost
