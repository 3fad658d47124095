/*
 * Keeps the process-wide list of profiler modules and puts their components into the scene. All
 * turns the registered classes into checked entries on first use and caches them, and Startup
 * fills in the component handles on those same entries. Enabled caches the setting that counters
 * consult when they are built. Building a counter also calls All, so the first counter closes the
 * list to classes added later.
 */
#include "profiler/Modules.h"

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"
#include "engine/base/Settings.h"
#include "profiler/CustomProfilerModule.h"
#include "profiler/TweenProfilerModule.h"

namespace Profiling {

namespace {

std::vector<ModuleClass> HostModuleClasses() { return {CustomProfilerModule::Class(), TweenProfilerModule::Class()}; }

struct ModulesState {
  std::vector<ModuleClass> classes = HostModuleClasses();
  std::optional<std::vector<Modules::ModuleInstance>> all;
  std::optional<bool> enabled;
  // Dropping both caches makes the next All and Enabled calls work them out afresh.
  void Reset() {
    classes = HostModuleClasses();
    all.reset();
    enabled.reset();
  }
};

ModulesState& State() { return engine::ProcessState::Get<ModulesState>(); }

std::vector<Modules::ModuleInstance> Discover(const std::vector<ModuleClass>& classes) {
  std::vector<Modules::ModuleInstance> list;
  for (const ModuleClass& c : classes) {
    // A copy, so that clearing surplus names leaves the registered class unchanged.
    ProfilerModuleAttribute attribute = c.attribute;
    if (attribute.moduleName.empty() || attribute.counterNames.empty()) {
      engine::Log::Warning(engine::Format("模块`{0}`没有指定模块名或者计数器名，已忽略", c.name));
      continue;
    }
    // With 12 names, indexes 10 and 11 become empty strings and the module is still kept.
    if (attribute.counterNames.size() > Modules::kMaxCounters) {
      engine::Log::Warning(
          engine::Format("模块`{0}`的计数器数量超过了最大值{1}个，已忽略多余的计数器", c.name, Modules::kMaxCounters));
      // The names past the tenth are cleared, the list keeps its length.
      for (size_t i = Modules::kMaxCounters; i < attribute.counterNames.size(); ++i) attribute.counterNames[i].clear();
    }
    list.push_back(Modules::ModuleInstance{{}, c, std::move(attribute)});
  }
  return list;
}

}  // namespace

std::vector<ModuleClass>& Modules::ModuleClasses() { return State().classes; }

void Modules::AddModuleClass(ModuleClass moduleClass) { State().classes.push_back(std::move(moduleClass)); }

const std::vector<Modules::ModuleInstance>& Modules::All() {
  auto& s = State();
  if (!s.all) s.all = Discover(s.classes);
  return *s.all;
}

bool Modules::Enabled() {
  auto& s = State();
  if (!s.enabled) s.enabled = engine::Settings::GetBool("profilerModules", false);
  return *s.enabled;
}

void Modules::Startup() {
  All();
  std::shared_ptr<engine::GameObject> host = engine::GameObject::Find(InstanceObjectName);
  if (!host) {
    host = engine::GameObject::Create(InstanceObjectName);
    engine::DontDestroyOnLoad(*host);
  }
  // All returns a const list, so the handles are set through State. A second Startup skips
  // components still alive and adds only those that have gone.
  for (ModuleInstance& entry : *State().all) {
    if (entry.instance.Alive()) continue;
    entry.instance = entry.type.addTo(*host);
  }
}

}  // namespace Profiling
