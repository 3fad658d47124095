#pragma once
// Merges a character's separate skinned parts (hair, body, weapon...) into one skinned
// mesh on its skeleton's first child, the bones found by name among the skeleton's
// transforms; with `combine`, also one material on the shared toon shader whose main
// texture is an atlas of the parts' "_MainTex" textures. The parts' meshes are only
// read: the atlas coordinates go into copies (a vertex shared by two sub-meshes takes the
// first one's rectangle).
#include <memory>
#include <string>
#include <vector>

#include "binding/Ref.h"
#include "engine/render/MeshRenderers.h"
#include "engine/render/Shader.h"
#include "engine/scene/GameObject.h"

namespace GameHost {

class CombineSkin {
 public:
  static constexpr int COMBINE_TEXTURE_MAX = 512;
  static constexpr const char* COMBINE_DIFFUSE_TEXTURE = "_MainTex";
  static constexpr const char* kShaderBundle = "Shader/ToonShader";
  static constexpr const char* kShaderAsset = "ToonShader";

  using Parts = std::vector<std::shared_ptr<engine::render::SkinnedMeshRenderer>>;

  // Combines at once when the shader is loaded, else after it arrives from its bundle
  // (a later frame). `func` is called without arguments after a combine and released
  // either way.
  static void CombineObject(const std::shared_ptr<engine::GameObject>& skeleton, const Parts& meshes,
                            bool combine = false, binding::LuaCallback func = {});

  // The combined material's shader, loaded once per process (tests may set it).
  static std::shared_ptr<engine::render::Shader> commonShader();
  static void SetCommonShader(std::shared_ptr<engine::render::Shader> shader);

  // The combining itself; false with `error` (nothing changed) on a skeleton without
  // children, a missing shader when `combine`, or a part whose material count differs
  // from its sub-mesh count when `combine`.
  static bool Combine(engine::GameObject& skeleton, const Parts& meshes, bool combine,
                      const std::shared_ptr<engine::render::Shader>& shader, std::string* error);
};

}  // namespace GameHost
