#include "pack/SourceCompilers.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/base/AsciiText.h"
#include "engine/scene/ActionAgent.h"
#include "engine/scene/AnimatorController.h"
#include "engine/render/RenderAssets.h"
#include "engine/ui/UIPackageSource.h"

namespace pack {

using engine::AsciiLower;

namespace {

// Object templates, scenes and manifests are JSON: checked here so a broken source
// fails the pack instead of the game. The bytes are kept as written.
std::string CheckJson(std::string_view bytes, const std::string& path) {
  auto doc = nlohmann::json::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error(path + ": not a JSON object");
  return std::string(bytes);
}

// Animator controllers and action agents are read as the game reads them: a bad state,
// transition, parameter or action fails the pack. The bytes are kept as written.
template <class Asset>
std::string CheckParsed(std::string_view bytes, const std::string& path) {
  try {
    Asset::Parse(bytes);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  return std::string(bytes);
}
constexpr auto CheckController = CheckParsed<engine::AnimatorController>;
constexpr auto CheckActionAgent = CheckParsed<engine::ActionAgent>;

// Meshes and materials are read as the game reads them, so a broken one fails the pack.
std::string CheckMesh(std::string_view bytes, const std::string& path) {
  std::string error;
  if (!engine::render::ReadMeshAsset(bytes, path, &error)) throw std::runtime_error(error);
  return std::string(bytes);
}
std::string CheckMaterial(std::string_view bytes, const std::string& path) {
  std::string error;
  if (!engine::render::ReadMaterialAsset(bytes, path, &error)) throw std::runtime_error(error);
  return std::string(bytes);
}

constexpr const char* kUIPackageExtension = ".uipkg.json";

// A UI package P is looked for as the asset p_fui of the bundle ui/p/p_fui (p is P lower
// cased): a source anywhere else would pack fine and never be found, so it is refused.
std::string CompileUIPackage(std::string_view bytes, const std::string& path) {
  const engine::ui::PackageDesc package = engine::ui::ParseUIPackageSource(bytes);
  const std::string& name = package.name;
  const std::string p = AsciiLower(name);
  const std::string place = "/bundles/ui/" + p + "/" + p + "_fui/" + p + "_fui" + kUIPackageExtension;
  if (!AsciiLower(path).ends_with(place))
    throw std::runtime_error(path + ": the UI package \"" + name + "\" belongs in " + place.substr(1) +
                             " (where the game looks for it)");
  return engine::ui::WritePackageDescription(package);
}

std::map<std::string, SourceCompiler>& Table() {
  static std::map<std::string, SourceCompiler> table = [] {
    std::map<std::string, SourceCompiler> t;
    struct Row {
      const char* extension;
      const char* kind;
      std::string (*check)(std::string_view, const std::string&);
    };
    constexpr auto json = CheckJson;
    constexpr auto plain = nullptr;
    const Row rows[] = {
        {".txt", "text", plain},      {".lua", "text", plain},           {".json", "text", plain},
        {".bytes", "bytes", plain},   {".prefab", "prefab", json},       {".scene", "scene", json},
        {".tile", "tile", json},      {".shader", "shader", plain},      {".controller", "animator", CheckController},
        {".overridecontroller", "animatoroverride", plain},              {".png", "texture", plain},
        {".jpg", "texture", plain},   {".ogg", "audio", plain},          {".wav", "audio", plain},
        {".mp4", "video", plain},     {".shadervariants", "shadervariants", json},
        {".mesh", engine::render::kMeshKind, CheckMesh}, {".mat", engine::render::kMaterialKind, CheckMaterial},
        {".actionagent", engine::ActionAgent::kKind, CheckActionAgent},
    };
    for (const Row& r : rows) {
      SourceCompiler c{r.extension, r.kind, nullptr};
      if (r.check) c.compile = r.check;
      t.emplace(r.extension, std::move(c));
    }
    // Version 2: earlier packs kept these sources as plain ".json" text.
    t.emplace(kUIPackageExtension, SourceCompiler{kUIPackageExtension, "text", CompileUIPackage, 2});
    return t;
  }();
  return table;
}

std::mutex g_mutex;

}  // namespace

const SourceCompiler& SourceCompilers::ForFile(std::string_view fileName) {
  static const SourceCompiler plain{"", "text", nullptr};
  const std::string name = AsciiLower(fileName);
  std::lock_guard lock(g_mutex);
  // Every dot but a leading one starts a candidate extension; the first (longest) known wins.
  for (size_t dot = name.find('.', 1); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    auto& table = Table();
    if (auto it = table.find(name.substr(dot)); it != table.end()) return it->second;
  }
  return plain;
}

std::string SourceCompilers::AssetName(std::string_view fileName) {
  size_t cut = ForFile(fileName).extension.size();
  if (cut == 0) {
    size_t dot = fileName.rfind('.');
    cut = dot == std::string_view::npos || dot == 0 ? 0 : fileName.size() - dot;
  }
  return std::string(fileName.substr(0, fileName.size() - cut));
}

void SourceCompilers::Register(SourceCompiler compiler) {
  compiler.extension = AsciiLower(compiler.extension);
  std::lock_guard lock(g_mutex);
  Table()[compiler.extension] = std::move(compiler);
}

}  // namespace pack
