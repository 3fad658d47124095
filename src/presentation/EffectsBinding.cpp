/*
 * Opens the effect components to Lua and lets object templates create them by type name. The two
 * routes are separate: the Bind functions register classes on one Lua state, while
 * RegisterEffectComponents fills the engine's component factory with makers that copy JSON
 * settings into a newly added component. A field has to be listed in each route that should reach
 * it. CellExplosion and ObjectInstance are registered here for templates only, and CombineSkin for
 * scripts only.
 */
#include "presentation/EffectsBinding.h"

#include <memory>

#include "binding/Binding.h"
#include "engine/base/Log.h"
#include "presentation/CellExplosion.h"
#include "presentation/CombineSkin.h"
#include "presentation/ComponentSettings.h"
#include "presentation/GhostEffect.h"
#include "presentation/GreyScreen.h"
#include "presentation/ObjectInstance.h"

using engine::render::Shader;
using engine::render::SkinnedMeshRenderer;
using GameHost::CombineSkin;

// EffectMaterial is not offered to scripts: MakeImage overwrites it with the material of any
// active skinned part it finds.
void BindGhostEffect(lua_State* L) {
  binding::Class<GhostEffect>(L, "GhostEffect")
      .AddableComponent()
      .Method("Play", [](GhostEffect& g) { g.Play(); })
      .Property("IncludeMeshFilter", &GhostEffect::IncludeMeshFilter)
      .Property("Duration", &GhostEffect::Duration)
      .Property("Interval", &GhostEffect::Interval)
      .Property("FadeoutTime", &GhostEffect::FadeoutTime);
}

void BindGreyScreen(lua_State* L) {
  binding::Class<GreyScreen>(L, "GreyScreen")
      .AddableComponent()
      .Property("curShader", &GreyScreen::curShader)
      .Property("grayScaleAmount", &GreyScreen::grayScaleAmount);
}

void BindCombineSkin(lua_State* L) {
  // The callback takes the Lua state as its own parameter instead of capturing the outer one,
  // because it runs later, when the type is first needed.
  binding::Lazy<Shader>(L, "EngineApi.Shader", [](lua_State* L) {
    binding::Class<Shader>(L, "EngineApi.Shader")
        .StaticFunction("Find", [](const std::string& name) { return Shader::Find(name); })
        .Property("name", [](Shader& s) { return s.GetName(); })
        .Property("isSupported", [](Shader& s) { return s.isSupported(); });
  });
  binding::Lazy<SkinnedMeshRenderer>(L, "EngineApi.SkinnedMeshRenderer", [](lua_State* L) {
    binding::Class<SkinnedMeshRenderer, engine::Component>(L, "EngineApi.SkinnedMeshRenderer")
        .Property("boneCount", [](SkinnedMeshRenderer& r) { return static_cast<int64_t>(r.boneCount()); })
        .Property("vertexCount", [](SkinnedMeshRenderer& r) {
          // A renderer without a mesh reports 0 vertices instead of dereferencing null.
          return static_cast<int64_t>(r.sharedMesh() ? r.sharedMesh()->vertexCount() : 0);
        });
  });
  using Skeleton = std::shared_ptr<engine::GameObject>;
  // CombineObject is one script name with three overloads, for two, three or four arguments. The
  // shorter ones leave the missing arguments out of the C++ call as well, so the defaults are kept
  // in CombineSkin and not repeated here.
  binding::Class<CombineSkin>(L, "GameHost.CombineSkin")
      .Constructor<>()
      .Constant("COMBINE_TEXTURE_MAX", static_cast<int64_t>(CombineSkin::COMBINE_TEXTURE_MAX))
      .Constant("COMBINE_DIFFUSE_TEXTURE", std::string(CombineSkin::COMBINE_DIFFUSE_TEXTURE))
      .StaticFunction(
          "CombineObject",
          [](Skeleton skeleton, CombineSkin::Parts meshes) { CombineSkin::CombineObject(skeleton, meshes); },
          [](Skeleton skeleton, CombineSkin::Parts meshes, bool combine) {
            CombineSkin::CombineObject(skeleton, meshes, combine);
          },
          [](Skeleton skeleton, CombineSkin::Parts meshes, bool combine, binding::LuaCallback func) {
            CombineSkin::CombineObject(skeleton, meshes, combine, std::move(func));
          });
}

using presentation::Maker;
using presentation::Read;

void RegisterEffectComponents() {
  // One name stands for all four: once CellExplosion is registered the whole function returns, so
  // a repeated call changes nothing. New registrations belong below this check, together with the
  // others.
  if (engine::ComponentFactory::Has("CellExplosion")) return;
  // With the settings {"Duration": 3, "Interval": "fast"} the component gets Duration 3 and keeps
  // Interval at 0.5, because Read skips the string without a message.
  engine::ComponentFactory::Register("GhostEffect", Maker<GhostEffect>([](GhostEffect& c, const nlohmann::json& s) {
    Read(s, "IncludeMeshFilter", c.IncludeMeshFilter);
    Read(s, "Duration", c.Duration);
    Read(s, "Interval", c.Interval);
    Read(s, "FadeoutTime", c.FadeoutTime);
  }));
  engine::ComponentFactory::Register("GreyScreen", Maker<GreyScreen>([](GreyScreen& c, const nlohmann::json& s) {
    Read(s, "grayScaleAmount", c.grayScaleAmount);
    // Read handles only numbers and booleans, so the shader is looked up by its name here. Without
    // a string setting curShader stays null, and GreyScreen then disables itself in Start.
    if (auto name = s.find("curShader"); name != s.end() && name->is_string())
      c.curShader = Shader::Find(name->get<std::string>());
  }));
  engine::ComponentFactory::Register("CellExplosion",
                                     Maker<CellExplosion>([](CellExplosion& c, const nlohmann::json& s) {
                                       Read(s, "minForce", c.minForce);
                                       Read(s, "maxForce", c.maxForce);
                                       // The key repeats the field's spelling, and templates have
                                       // to write it the same way: an unknown key is ignored
                                       // silently.
                                       Read(s, "radious", c.radious);
                                       Read(s, "timer", c.timer);
                                     }));
  engine::ComponentFactory::Register("ObjectInstance",
                                     Maker<ObjectInstance>([](ObjectInstance& c, const nlohmann::json& s) {
                                       Read(s, "Repeating", c.Repeating);
                                       Read(s, "RepeatTime", c.RepeatTime);
                                       Read(s, "StartTime", c.StartTime);
                                       Read(s, "DestroyTimeDelay", c.DestroyTimeDelay);
                                       // The template of the copies, written inline.
                                       if (auto t = s.find("prefab"); t != s.end() && t->is_object()) {
                                         std::string error;
                                         // Parse takes text, so the nested object is turned back
                                         // into a JSON string first. If parsing fails, the
                                         // component stays with its other settings and a null
                                         // prefab, and the warning gives the reason.
                                         c.prefab = engine::ObjectTemplate::Parse(t->dump(), &error);
                                         if (!c.prefab) engine::Log::Warning("ObjectInstance: prefab: " + error);
                                       }
                                     }));
}
