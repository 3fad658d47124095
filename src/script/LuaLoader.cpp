/*
 * Opens script bundles and registers a read callback for each with the base reader. AddBundle
 * derives two things from one name: the path, under which the open bundle is cached, and the key,
 * under which the reader knows it. The constructor copies AppConst::LuaBundleMode, which is why
 * LuaManager::Init sets that flag before making a loader.
 */
#include "script/LuaLoader.h"

#include <algorithm>
#include <cctype>

#include "core/AppConst.h"
#include "engine/assets/ContentPath.h"

namespace GameHost {

namespace {
void EraseAll(std::string& text, std::string_view piece) {
  // An empty piece matches at every position and erases nothing, so the loop would not end.
  if (piece.empty()) return;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}
}  // namespace

LuaLoader::LuaLoader() { SetBundleMode(AppConst::LuaBundleMode); }

std::string LuaLoader::BundleFolder() { return sizeof(void*) == 4 ? "lua32/" : "lua/"; }

std::string LuaLoader::BundleKey(std::string_view bundleName) {
  // With 8-byte pointers "lua/Lua_Core.abpak" becomes "lua_core".
  std::string key(bundleName);
  EraseAll(key, BundleFolder());
  EraseAll(key, AppConst::ExtName);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key;
}

void LuaLoader::AddBundle(std::string_view bundleName) {
  const std::string path = engine::ContentPath::BundleFile(AppConst::AppName, bundleName);
  std::shared_ptr<engine::AssetBundle> bundle;
  if (auto it = assetBundles.find(path); it != assetBundles.end()) {
    bundle = it->second;
  } else {
    bundle = engine::AssetBundle::LoadFromFile(path);
    // Only an opened bundle is cached, so a path that failed is tried again on the next call.
    if (bundle) assetBundles.emplace(path, bundle);
  }
  if (!bundle) return;  // a bundle that does not open is skipped without a message
  // The callback holds a share of the bundle, which keeps it open as long as the callback exists.
  ScriptReader::AddBundle(BundleKey(bundleName), [bundle](std::string_view entry) -> std::optional<std::string> {
    return bundle->LoadBytes(std::string(entry));
  });
}

}  // namespace GameHost
