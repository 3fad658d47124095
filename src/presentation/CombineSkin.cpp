/*
 * Builds one skinned mesh from several parts and puts it on the skeleton's first child.
 * CombineObject is the entry for scripts: it makes sure the shared shader is there, loading it if
 * needed, and passes through Finish to Combine, which does the work and reports errors as text.
 * The loaded shader is kept in process state, so later calls combine at once. With `combine`, the
 * order of materials, textures, atlas rectangles and mesh entries must stay the same, since they
 * are matched by index alone.
 */
#include "presentation/CombineSkin.h"

#include "binding/Call.h"
#include "engine/assets/Assets.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Material.h"
#include "resources/ResourceManager.h"

namespace GameHost {

using engine::render::CombineInstance;
using engine::render::Mesh;
using engine::render::Shader;
using engine::render::SkinnedMeshRenderer;
using engine::render::Texture2D;

namespace {

struct CombineSkinState {
  std::shared_ptr<Shader> commonShader;
};

std::shared_ptr<Shader>& TheShader() { return engine::ProcessState::Get<CombineSkinState>().commonShader; }

// A bundle hands its shader assets over as shaders (see engine/render's asset readers).
std::shared_ptr<Shader> ShaderOf(const std::shared_ptr<engine::Object>& asset) {
  return std::dynamic_pointer_cast<Shader>(asset);
}

// Settles the script function on both outcomes: called after a successful combine, released
// uncalled after a logged failure.
void Finish(engine::GameObject& skeleton, const CombineSkin::Parts& meshes, bool combine,
            const std::shared_ptr<Shader>& shader, binding::LuaCallback& func) {
  std::string error;
  if (CombineSkin::Combine(skeleton, meshes, combine, shader, &error)) {
    func.Invoke();
  } else {
    engine::Log::Error("CombineSkin: " + error);
    func.Release();
  }
}

// A copy of `mesh` whose vertices are moved into the atlas rectangle of the sub-mesh that
// first uses them.
std::shared_ptr<Mesh> AtlasCopy(const Mesh& mesh, const std::vector<engine::render::UvRect>& rects, size_t first) {
  auto copy = mesh.Clone();
  std::vector<glm::vec2> uv = mesh.uv();
  // A mesh without texture coordinates has nothing to move into the atlas.
  if (uv.empty()) return copy;
  std::vector<bool> moved(uv.size(), false);
  for (int s = 0; s < mesh.subMeshCount(); ++s) {
    const auto& r = rects[first + s];
    for (int32_t v : mesh.GetTriangles(s)) {
      // Triangles share vertices, so without this mark a vertex would be scaled and shifted once
      // for every triangle that uses it.
      if (moved[v]) continue;
      moved[v] = true;
      // With a rectangle at (0.5, 0) of size 0.5 by 0.5, the coordinate (0.5, 0.5) becomes (0.75,
      // 0.25).
      uv[v] = uv[v] * glm::vec2(r.width, r.height) + glm::vec2(r.x, r.y);
    }
  }
  copy->SetUV(std::move(uv));
  return copy;
}

}  // namespace

std::shared_ptr<Shader> CombineSkin::commonShader() { return TheShader(); }
void CombineSkin::SetCommonShader(std::shared_ptr<Shader> shader) { TheShader() = std::move(shader); }

void CombineSkin::CombineObject(const std::shared_ptr<engine::GameObject>& skeleton, const Parts& meshes,
                                bool combine, binding::LuaCallback func) {
  if (!skeleton) {
    engine::Log::Error("CombineSkin: no skeleton");
    return;  // func is released with this frame's argument
  }
  if (TheShader()) {
    Finish(*skeleton, meshes, combine, TheShader(), func);
    return;
  }
  if (!ResourceManager::HasInstance()) {
    engine::Log::Error("CombineSkin: no resource manager to load the shader from");
    return;
  }
  // Logs once when the request ends without delivering (a missing bundle or asset); the
  // callback, and with it `func`, is released with the request.
  struct Pending {
    bool delivered = false;
    ~Pending() {
      if (!delivered) engine::Log::Error(std::string("CombineSkin: the shader ") + kShaderBundle + " was not loaded");
    }
  };
  // The callback holds the last reference once this function returns, so the destructor runs when
  // the request lets go of the callback and can tell whether the asset ever came.
  auto pending = std::make_shared<Pending>();
  // The skeleton and the parts are held by handles while the load runs, because either may be
  // destroyed before the shader arrives.
  engine::Handle<engine::GameObject> target = skeleton;
  std::vector<engine::Handle<SkinnedMeshRenderer>> parts(meshes.begin(), meshes.end());
  ResourceManager::Instance()->LoadRes(
      kShaderBundle, kShaderAsset,
      [pending, target, parts, combine, func](std::shared_ptr<engine::Object> asset) mutable {
        pending->delivered = true;
        auto shader = ShaderOf(asset);
        if (!shader) {
          engine::Log::Error(std::string("CombineSkin: ") + kShaderBundle + " holds no shader");
          func.Release();
          return;
        }
        // Stored before the skeleton is checked, so the load still serves later calls when this
        // character is already gone.
        TheShader() = shader;
        auto skeleton = target.Lock();
        if (!skeleton) {
          func.Release();
          return;
        }
        Parts live;
        // A part destroyed in the meantime becomes a null entry, which Combine skips.
        for (auto& p : parts) live.push_back(p.Lock());
        Finish(*skeleton, live, combine, shader, func);
      });
}

bool CombineSkin::Combine(engine::GameObject& skeleton, const Parts& meshes, bool combine,
                          const std::shared_ptr<Shader>& shader, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (skeleton.transform().childCount() == 0) return fail("the skeleton \"" + skeleton.GetName() + "\" has no children");
  if (combine && !shader) return fail("no shader for the combined material");

  const auto pool = skeleton.GetComponentsInChildren<engine::Transform>(true);
  std::vector<std::shared_ptr<engine::Material>> materials;
  std::vector<CombineInstance> entries;
  std::vector<std::shared_ptr<engine::Transform>> bones;
  std::vector<int> partEntries;  // entries per part, in order
  for (const auto& part : meshes) {
    if (!part || !part->sharedMesh()) continue;
    const auto& mesh = part->sharedMesh();
    const auto& partMaterials = part->sharedMaterials();
    // The atlas has one rectangle per material and the entries are one per sub-mesh, so unequal
    // counts would shift the rectangles of this part and of the parts after it.
    if (combine && static_cast<int>(partMaterials.size()) != mesh->subMeshCount())
      return fail("the part \"" + part->GetName() + "\" has " + std::to_string(partMaterials.size()) +
                  " materials for " + std::to_string(mesh->subMeshCount()) + " sub-meshes");
    materials.insert(materials.end(), partMaterials.begin(), partMaterials.end());
    for (int s = 0; s < mesh->subMeshCount(); ++s) entries.push_back({mesh, s, glm::mat4(1.0f)});
    partEntries.push_back(mesh->subMeshCount());
    for (const auto& bone : part->bones()) {
      if (!bone) continue;
      // The first transform of that name in the skeleton is taken; a bone without a match adds
      // nothing to the list.
      for (const auto& t : pool)
        if (t->GetName() == bone->GetName()) {
          bones.push_back(t);
          break;
        }
    }
  }

  std::shared_ptr<engine::Material> combined;
  if (combine) {
    combined = std::make_shared<engine::Material>("CombineSkin", shader->GetName());
    std::vector<std::shared_ptr<Texture2D>> textures;
    // A missing material or texture still adds a null, which keeps the texture list in step with
    // the entries.
    for (const auto& m : materials)
      textures.push_back(m ? std::dynamic_pointer_cast<Texture2D>(m->GetTexture(COMBINE_DIFFUSE_TEXTURE)) : nullptr);
    auto atlas = std::make_shared<Texture2D>(COMBINE_TEXTURE_MAX, COMBINE_TEXTURE_MAX, "CombineSkinAtlas");
    const auto rects = atlas->PackTextures(textures, 0, COMBINE_TEXTURE_MAX);
    combined->SetTexture(COMBINE_DIFFUSE_TEXTURE, atlas);
    // The entries of one part share one copy (and so one set of vertices and bind poses
    // in the result, matching the part's bones).
    size_t first = 0;
    // `first` is the index of the part's first entry and rectangle. For parts with 2 and 1
    // sub-meshes, the first part uses rectangles 0 and 1 and the second starts at 2.
    for (int count : partEntries) {
      if (count == 0) continue;
      auto copy = AtlasCopy(*entries[first].mesh, rects, first);
      for (int s = 0; s < count; ++s) entries[first + s].mesh = copy;
      first += count;
    }
  }

  auto mesh = std::make_shared<Mesh>("CombinedSkin");
  std::string combineError;
  // The skeleton is still unchanged here, so a failed combine leaves the old renderer in place.
  if (!mesh->CombineMeshes(entries, combine, false, &combineError)) return fail(combineError);

  engine::GameObject& holder = skeleton.transform().children()[0]->gameObject();
  // A renderer already on the first child, such as one from an earlier combine, is replaced.
  if (auto old = holder.GetComponent<SkinnedMeshRenderer>()) engine::Destroy(old);
  auto renderer = holder.AddComponent<SkinnedMeshRenderer>();
  if (!renderer) return fail("cannot add a renderer to \"" + holder.GetName() + "\"");
  renderer->SetSharedMesh(mesh);
  renderer->SetBones(bones);
  // A combined mesh needs only the atlas material; otherwise the parts' own materials are set in
  // the order their sub-meshes were collected.
  if (combine)
    renderer->SetSharedMaterial(combined);
  else
    renderer->SetSharedMaterials(materials);
  return true;
}

}  // namespace GameHost
