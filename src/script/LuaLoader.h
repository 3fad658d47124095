#pragma once
// The host's script file reader: the binding layer's reader plus the script bundles
// (asset bundles of Lua sources or bytecode) registered by AddBundle.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "binding/ScriptReader.h"
#include "engine/assets/AssetBundle.h"

namespace GameHost {

class LuaLoader : public binding::ScriptReader {
 public:
  LuaLoader();
  // `bundleName` is relative to the content root: the bundle folder ("lua/" or
  // "lua32/") and the file name. Opens the bundle once per path and registers it under
  // its key (the name without the folder and ".abpak", lower-cased).
  void AddBundle(std::string_view bundleName);
  // "lua32/" for 4-byte pointers, else "lua/".
  static std::string BundleFolder();
  static std::string BundleKey(std::string_view bundleName);
  size_t OpenedBundleCount() const { return assetBundles.size(); }

 private:
  std::map<std::string, std::shared_ptr<engine::AssetBundle>> assetBundles;
};

}  // namespace GameHost
