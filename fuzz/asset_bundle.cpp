// Asset bundle files come from the package and from downloads: open arbitrary bytes
// as a bundle and read every asset (meshes, materials and shaders through their readers).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/render/RenderAssets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    engine::Log::SetEchoToStderr(false);
    engine::Settings::SetValue("assetBundleMaxEntryBytes", 1 << 20);
    engine::render::RegisterRenderAssetReaders();
    return "/tmp/gh-fuzz-bundle-" + std::to_string(getpid()) + ".abpak";
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (auto bundle = engine::AssetBundle::LoadFromFile(path)) {
    for (const auto& name : bundle->GetAllAssetNames()) {
      bundle->GetKind(name);
      bundle->LoadBytes(name);
      bundle->LoadAsset(name);
    }
    bundle->Unload(true);
  }
  engine::Log::ClearEntries();
  return 0;
}
