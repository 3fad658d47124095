// Mesh, material and shader assets come with downloaded content: read arbitrary bytes as
// each and, when a mesh reads, count it and combine it with itself.
#include <cstdint>
#include <string_view>

#include "engine/base/Log.h"
#include "engine/render/RenderAssets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (engine::Log::SetEchoToStderr(false), true);
  (void)quiet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto mesh = engine::render::ReadMeshAsset(bytes, "fuzz", &error)) {
    for (int s = 0; s < mesh->subMeshCount(); ++s) (void)mesh->SubMeshVertexCount(s);
    std::vector<engine::render::CombineInstance> entries;
    for (int s = 0; s < mesh->subMeshCount(); ++s) entries.push_back({mesh, s, glm::mat4(2.0f)});
    engine::render::Mesh combined;
    combined.CombineMeshes(entries, true, true, &error);
    (void)engine::render::WriteMeshAsset(combined);
  }
  (void)engine::render::ReadMaterialAsset(bytes, "fuzz", &error,
                                          [](const std::string&) { return std::shared_ptr<engine::Object>(); });
  (void)engine::render::ReadShaderAsset(bytes, "fuzz.shader", &error);
  engine::Log::ClearEntries();
  return 0;
}
