// EngineApi classes: scene objects and components, the rendering, animation, particle
// and navigation types the utilities work on, and the asset, scene-loading and event
// types the resource manager hands over; and the global LuaLogger over the engine log.
// Members follow the engine's own names.
#include "script/EngineApiBinding.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "binding/Binding.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/Assets.h"
#include "engine/assets/SceneLoad.h"
#include "engine/base/Log.h"
#include "engine/frame/EventMessenger.h"
#include "engine/scene/Animator.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/LineRenderer.h"
#include "engine/scene/Material.h"
#include "engine/scene/NavMesh.h"
#include "engine/scene/NavMeshAgent.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/QualitySettings.h"
#include "engine/scene/Transform.h"
#include "script/EngineApiMotionBinding.h"
#include "script/SceneExtensions.h"

namespace GameHost {

namespace {

using binding::Color;

// The two helpers carry r, g, b, a to x, y, z, w and back in that order, with no scaling or
// clamping, so a colour survives the round trip unchanged.
glm::vec4 ToVec(const Color& c) { return {c.r, c.g, c.b, c.a}; }
Color ToColor(const glm::vec4& v) { return {v.x, v.y, v.z, v.w}; }

// The transform getters here return an address because a lambda with a deduced return type would
// otherwise return the Transform by value. Scripts must work on the object's own transform, not on
// a copy.
void BindSceneObjects(lua_State* L) {
  // Registered first because Transform and the other component classes below name it as their
  // base. Members common to components belong here, not in each derived class.
  binding::Class<engine::Component>(L, "EngineApi.Component")
      .Property("gameObject", [](engine::Component& c) { return c.gameObjectPtr(); })
      .Property("transform", [](engine::Component& c) { return &c.transform(); })
      .Property("name", [](engine::Component& c) { return c.GetName(); },
                [](engine::Component& c, const std::string& name) { c.SetName(name); })
      .Property("enabled", [](engine::Component& c) { return c.enabled(); },
                [](engine::Component& c, bool value) { c.SetEnabled(value); });

  // A missing name becomes "New Game Object", but an empty string counts as given and is kept. The
  // two active flags have no setter; a script changes the state through SetActive, and
  // activeInHierarchy may differ from activeSelf because it also depends on the parents.
  binding::Class<engine::GameObject>(L, "EngineApi.GameObject")
      .Factory([](std::optional<std::string> name) { return engine::GameObject::Create(name.value_or("New Game Object")); })
      .StaticFunction("Find", [](const std::string& name) { return engine::GameObject::Find(name); })
      .StaticFunction("Destroy", [](engine::GameObject* go) { engine::Destroy(go); })
      .Property("name", [](engine::GameObject& go) { return go.GetName(); },
                [](engine::GameObject& go, const std::string& name) { go.SetName(name); })
      .Property("transform", [](engine::GameObject& go) { return &go.transform(); })
      .Property("activeSelf", [](engine::GameObject& go) { return go.activeSelf(); })
      .Property("activeInHierarchy", [](engine::GameObject& go) { return go.activeInHierarchy(); })
      .Method("SetActive", [](engine::GameObject& go, bool value) { go.SetActive(value); });

  // GetChild tests for a negative index before the cast, since -1 as a size_t would turn into a
  // huge positive number; the script gets a null result instead. Positions are returned as copies,
  // so moving an object takes an assignment of the whole vector.
  binding::Class<engine::Transform, engine::Component>(L, "EngineApi.Transform")
      .Property("parent", [](engine::Transform& t) { return t.parent(); })
      .Method("SetParent", [](engine::Transform& t, engine::Transform* parent, std::optional<bool> worldPositionStays) {
        // Leaving the argument out means true, while an explicit false is passed on, which is why
        // the parameter is an optional and not a plain bool.
        t.SetParent(parent, worldPositionStays.value_or(true));
      })
      .Property("childCount", [](engine::Transform& t) { return static_cast<int>(t.childCount()); })
      .Method("GetChild", [](engine::Transform& t, int index) { return index < 0 ? nullptr : t.GetChild(static_cast<size_t>(index)); })
      .Method("Find", [](engine::Transform& t, const std::string& path) { return t.Find(path); })
      .Property("position", [](engine::Transform& t) { return t.position(); },
                [](engine::Transform& t, const glm::vec3& p) { t.SetPosition(p); })
      .Property("localPosition", [](engine::Transform& t) { return t.localPosition(); },
                [](engine::Transform& t, const glm::vec3& p) { t.SetLocalPosition(p); });
}

void BindRendering(lua_State* L) {
  // Shader properties are addressed by name, and HasProperty lets a script ask before it reads or
  // writes one. Colours pass through ToVec and ToColor because scripts and the engine use
  // different colour types. The material's name and shader have no setter here.
  binding::Class<engine::Material>(L, "EngineApi.Material")
      .Property("name", [](engine::Material& m) { return m.GetName(); })
      .Property("shader", [](engine::Material& m) { return m.shader(); })
      .Method("HasProperty", [](engine::Material& m, const std::string& name) { return m.HasProperty(name); })
      .Method("GetColor", [](engine::Material& m, const std::string& name) { return ToColor(m.GetColor(name)); })
      .Method("SetColor", [](engine::Material& m, const std::string& name, const Color& c) { m.SetColor(name, ToVec(c)); })
      .Method("GetFloat", [](engine::Material& m, const std::string& name) { return m.GetFloat(name); })
      .Method("SetFloat", [](engine::Material& m, const std::string& name, float v) { m.SetFloat(name, v); });

  // A script assigns a material through sharedMaterial; the material property has only a getter.
  // The two stay separate because each calls its own engine accessor. Position indexes and counts
  // are passed on unchanged, so the engine decides how to treat values out of range.
  binding::Class<engine::LineRenderer, engine::Component>(L, "EngineApi.LineRenderer")
      .AddableComponent()
      .Property("material", [](engine::LineRenderer& r) { return r.material(); })
      .Property("sharedMaterial", [](engine::LineRenderer& r) { return r.sharedMaterial(); },
                [](engine::LineRenderer& r, std::shared_ptr<engine::Material> m) { r.SetSharedMaterial(std::move(m)); })
      .Property("positionCount", [](engine::LineRenderer& r) { return r.positionCount(); },
                [](engine::LineRenderer& r, int n) { r.SetPositionCount(n); })
      .Method("GetPosition", [](engine::LineRenderer& r, int i) { return r.GetPosition(i); })
      .Method("SetPosition", [](engine::LineRenderer& r, int i, const glm::vec3& p) { r.SetPosition(i, p); });

  // Everything here is static and there is no factory, so scripts use the class itself and never
  // need an instance.
  binding::Class<engine::QualitySettings>(L, "EngineApi.QualitySettings")
      .StaticProperty("names", [] { return engine::QualitySettings::names(); })
      .StaticFunction("GetQualityLevel", [] { return engine::QualitySettings::GetQualityLevel(); })
      .StaticFunction("SetQualityLevel", [](int index, std::optional<bool> applyExpensiveChanges) {
        // An omitted flag counts as true, so a script that wants to hold back the expensive
        // changes must pass false explicitly.
        engine::QualitySettings::SetQualityLevel(index, applyExpensiveChanges.value_or(true));
      });
  binding::Class<engine::RenderSettings>(L, "EngineApi.RenderSettings").StaticProperty("fog", &engine::RenderSettings::fog);
}

void BindAnimationAndParticles(lua_State* L) {
  // The method name, not the Lua value, selects the parameter type: passing 1 to SetFloat and to
  // SetInteger makes two different engine calls. Triggers can be set and reset but have no getter.
  binding::Class<engine::Animator, engine::Component>(L, "EngineApi.Animator")
      .Property("parameterCount", [](engine::Animator& a) { return a.parameterCount(); })
      .Method("GetFloat", [](engine::Animator& a, const std::string& n) { return a.GetFloat(n); })
      .Method("SetFloat", [](engine::Animator& a, const std::string& n, float v) { a.SetFloat(n, v); })
      .Method("GetInteger", [](engine::Animator& a, const std::string& n) { return a.GetInteger(n); })
      .Method("SetInteger", [](engine::Animator& a, const std::string& n, int v) { a.SetInteger(n, v); })
      .Method("GetBool", [](engine::Animator& a, const std::string& n) { return a.GetBool(n); })
      .Method("SetBool", [](engine::Animator& a, const std::string& n, bool v) { a.SetBool(n, v); })
      .Method("SetTrigger", [](engine::Animator& a, const std::string& n) { a.SetTrigger(n); })
      .Method("ResetTrigger", [](engine::Animator& a, const std::string& n) { a.ResetTrigger(n); });

  // These properties are bound as pointers to members, with no lambda between the script and the
  // engine's value. One that needs a check or conversion on the way should take the getter and
  // setter form used elsewhere in these bindings.
  binding::Class<engine::ParticleSystem, engine::Component>(L, "EngineApi.ParticleSystem")
      .Property("playbackSpeed", &engine::ParticleSystem::playbackSpeed)
      .Property("startDelay", &engine::ParticleSystem::startDelay)
      .Property("startLifetime", &engine::ParticleSystem::startLifetime);
}

// A script creates a path with the factory, passes it to an agent's CalculatePath, then reads
// status and corners from that same path. ClearCorners lets it keep one path object for several
// queries.
void BindNavigation(lua_State* L) {
  using engine::NavMeshPathStatus;
  // Registered ahead of NavMeshPath, which offers a status property, so the named values are there
  // for scripts to compare with.
  binding::Enum<NavMeshPathStatus>(L, "EngineApi.AI.NavMeshPathStatus",
                                   {{"PathComplete", NavMeshPathStatus::PathComplete},
                                    {"PathPartial", NavMeshPathStatus::PathPartial},
                                    {"PathInvalid", NavMeshPathStatus::PathInvalid}});
  // New() makes a shared object, not one inside its userdata: the host may keep a path
  // (Util.path) longer than the Lua state lives.
  binding::Class<engine::NavMeshPath>(L, "EngineApi.AI.NavMeshPath")
      .Factory([] { return std::make_shared<engine::NavMeshPath>(); })
      .Property("corners", [](engine::NavMeshPath& p) { return p.corners(); })
      .Property("status", [](engine::NavMeshPath& p) { return p.status(); })
      .Method("ClearCorners", [](engine::NavMeshPath& p) { p.ClearCorners(); });
  binding::Class<engine::NavMeshAgent, engine::Component>(L, "EngineApi.AI.NavMeshAgent")
      .Property("stoppingDistance", &engine::NavMeshAgent::stoppingDistance)
      .Property("speed", &engine::NavMeshAgent::speed)
      .Property("isOnNavMesh", [](engine::NavMeshAgent& a) { return a.isOnNavMesh(); })
      .Method("CalculatePath", [](engine::NavMeshAgent& a, const glm::vec3& target, engine::NavMeshPath& path) {
        // The path is taken by reference, so the engine works on the script's own object, and the
        // call's result is returned beside it.
        return a.CalculatePath(target, path);
      });
}

// The types the resource manager hands over: bundles and their assets, the camera, the
// event messenger and scene loading.
void BindResourceTypes(lua_State* L) {
  // Scripts can inspect a bundle here but not load or unload it. Those requests go through
  // GameHost.ResourceManager, which answers for the reference counts.
  binding::Class<engine::AssetBundle>(L, "EngineApi.AssetBundle")
      .Property("name", [](engine::AssetBundle& b) { return b.GetName(); })
      .Method("GetAllAssetNames", [](engine::AssetBundle& b) { return b.GetAllAssetNames(); })
      .Method("Contains", [](engine::AssetBundle& b, const std::string& name) { return b.Contains(name); });
  // Dependencies and hashes are looked up by bundle name. An object of this type is also what a
  // script assigns to the resource manager's AssetBundleManifestObject.
  binding::Class<engine::AssetBundleManifest>(L, "EngineApi.AssetBundleManifest")
      .Method("GetAllAssetBundles", [](engine::AssetBundleManifest& m) { return m.GetAllAssetBundles(); })
      .Method("GetAllDependencies",
              [](engine::AssetBundleManifest& m, const std::string& name) { return m.GetAllDependencies(name); })
      .Method("GetAssetBundleHash",
              [](engine::AssetBundleManifest& m, const std::string& name) { return m.GetAssetBundleHash(name); });
  // All three properties are read-only, so a script can read a text asset but not change it
  // through this class.
  binding::Class<engine::TextAsset>(L, "EngineApi.TextAsset")
      .Property("name", [](engine::TextAsset& t) { return t.GetName(); })
      .Property("text", [](engine::TextAsset& t) { return t.text(); })
      .Property("kind", [](engine::TextAsset& t) { return t.kind(); });
  binding::Class<engine::Tile>(L, "EngineApi.Tilemaps.Tile").Property("name", [](engine::Tile& t) { return t.GetName(); });
  // Only the name is exposed; for a script the template is otherwise an opaque handle.
  binding::Class<engine::ObjectTemplate>(L, "EngineApi.ObjectTemplate")
      .Property("name", [](engine::ObjectTemplate& t) { return t.GetName(); });
  // The main camera is asked for on each read, not captured at registration, so scripts see the
  // current one. Assigning cullingMask replaces all its bits: 5, binary 101, sets bits 0 and 2 and
  // clears the others, so a script that wants to add a bit must combine it with the old mask
  // first.
  binding::Class<engine::Camera, engine::Component>(L, "EngineApi.Camera")
      .AddableComponent()
      .StaticProperty("main", [] { return engine::Camera::main(); })
      .Property("cullingMask", [](engine::Camera& c) { return c.cullingMask; },
                [](engine::Camera& c, int mask) { c.cullingMask = mask; });
  // Listener ids travel as doubles, which hold each whole number up to 9007199254740992 (2 to the
  // 53rd) exactly. RemoveListener negates its range test so that NaN, for which both comparisons
  // are false, is turned away too; 2.5 passes the range but differs from its floor, 2.
  binding::Class<engine::EventMessenger>(L, "EngineApi.Events.EventMessenger")
      .StaticFunction("AddListener",
                      [](const std::string& event, std::function<void()> listener) {
                        // The script must keep this number, since RemoveListener identifies a
                        // listener by id and not by event name or function. Listeners registered
                        // here take no arguments.
                        return static_cast<double>(engine::EventMessenger::AddListener(event, std::move(listener)));
                      })
      .StaticFunction("RemoveListener",
                      [](double id) {
                        // Ids are the whole numbers AddListener gave; any other number
                        // (negative, fractional, NaN, huge) names no listener.
                        if (!(id >= 1 && id <= 9007199254740992.0) || id != std::floor(id)) return;
                        // The cast comes after the range test because converting a double that
                        // does not fit the integer type is undefined behaviour.
                        engine::EventMessenger::RemoveListener(static_cast<engine::EventMessenger::ListenerId>(id));
                      })
      .StaticFunction("Broadcast", [](const std::string& event, std::optional<float> value) {
        // The test asks whether a value was given, not whether it is nonzero, so broadcasting 0
        // still takes the overload with a float.
        return value ? engine::EventMessenger::Broadcast(event, *value) : engine::EventMessenger::Broadcast(event);
      });
  // Progress and completion can only be read, while allowSceneActivation can also be written.
  // LoadSceneAsync returns the operation for the script to poll, unlike the resource manager's
  // method of that name, which takes a bundle name and a callback.
  binding::Class<engine::SceneLoadOperation>(L, "EngineApi.SceneManagement.SceneLoadOperation")
      .Property("isDone", [](engine::SceneLoadOperation& op) { return op.isDone(); })
      .Property("progress", [](engine::SceneLoadOperation& op) { return op.progress(); })
      .Property("allowSceneActivation", [](engine::SceneLoadOperation& op) { return op.allowSceneActivation; },
                [](engine::SceneLoadOperation& op, bool allow) { op.allowSceneActivation = allow; })
      .StaticFunction("LoadSceneAsync", [](const std::string& name, std::optional<bool> additive) {
        // Both an omitted flag and false select Single; only true selects Additive.
        return engine::SceneLoadOperation::Start(
            name, additive.value_or(false) ? engine::LoadSceneMode::Additive : engine::LoadSceneMode::Single);
      });
}

// The binding layer's logger class: script lines into the engine log.
struct LuaLogger {};

}  // namespace

// BindEngineApi does not call this, so the host has to register the logger with a call of its own.
// The empty LuaLogger struct serves only as the type the static functions are registered under.
// Text is passed on without a formatting step here, so braces in a script's message are not
// treated as placeholders by this layer.
void BindLuaLogger(lua_State* L) {
  binding::Class<LuaLogger>(L, "LuaLogger")
      .StaticFunction("Log", [](const std::string& text) { engine::Log::Info(text); })
      .StaticFunction("LogWarning", [](const std::string& text) { engine::Log::Warning(text); })
      .StaticFunction("LogError", [](const std::string& text) { engine::Log::Error(text); });
}

// The order matters: BindSceneObjects registers Component, which the later groups name as a base
// class, and the extensions run last because BindComponentExtension adds methods to that already
// registered class. A new group of component types belongs after BindSceneObjects.
void BindEngineApi(lua_State* L) {
  BindSceneObjects(L);
  BindRendering(L);
  BindAnimationAndParticles(L);
  BindNavigation(L);
  BindEngineApiMotion(L);
  BindResourceTypes(L);
  BindTransformExtension(L);
  BindComponentExtension(L);
}

}  // namespace GameHost
