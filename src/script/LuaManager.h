#pragma once
// Owns the Lua state of the game scripts: builds it once the content is current,
// registers the host classes and the packet functions, sets the script search paths and
// bundles, runs "Main.lua" and its Main, and attaches the per-frame looper.
#include <memory>
#include <optional>
#include <string>

#include "binding/Binding.h"
#include "core/MonoSingleton.h"
#include "core/ScriptHost.h"

namespace GameHost {

class LuaLoader;

class LuaManager : public MonoSingleton<LuaManager> {
 public:
  // Registers the host classes in each new state. The boot hands it in where it makes
  // the manager: the module tree names every subsystem, and those sit above the Lua
  // host. A manager made without one registers none.
  using ClassRegistrar = void (*)(lua_State*);
  explicit LuaManager(ClassRegistrar registrar = nullptr) : classRegistrar_(registrar) {}
  ~LuaManager() override;
  // Search paths, bundles, start of the state, Main, looper. Scripts may call it again.
  // A close asked for by the scripts meanwhile ends it after the running step.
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
  // Closes the host: profiler, looper, state. Asked for from inside a script (the host is
  // in a call into its state), it takes effect when the outermost such call returns;
  // until then the state stays usable. Harmless when closed.
  void Close();

  LuaLoader* Loader() const { return loader; }
  // Where the binding layer's own scripts live, below the application data path.
  static constexpr const char* kBindingScriptFolder = "Binding/Lua";

 protected:
  // Builds the state and starts the scripts; an error of the start-up (Main.lua, Main)
  // leaves this manager's Init unfinished (see MonoSingleton::Initialised).
  void Init() override;
  // Destroying the manager closes the host, like Close.
  void OnDestroy() override;

 private:
  void RequireState() const;
  // True while the host has a state that no close request is waiting on.
  bool Running() const { return lua && !closeRequested_; }
  void AddSearchPaths();
  void AddBundles();
  void StartState();
  void RunMainFile();
  void CallMain();
  void AttachLooper();
  void CloseNow();

  std::unique_ptr<binding::LuaState> lua;
  std::optional<ScriptHost::Live> live_;  // names `lua` the running state (ScriptHost)
  LuaLoader* loader = nullptr;  // owned by the state's reader slot while the state lives
  std::shared_ptr<engine::Component> loop;
  binding::LuaTable profiler;
  bool closeRequested_ = false;
  ClassRegistrar classRegistrar_;
};

}  // namespace GameHost
