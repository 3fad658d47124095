// Operations on bundled content: shader warm-up, video files, tiles.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "engine/platform/Application.h"
#include "engine/assets/AssetBundle.h"
#include "engine/base/Format.h"
#include "engine/assets/ShaderVariantCollection.h"
#include "util/Util.h"

namespace GameHost {

namespace {

// Pulls content out of asset bundles located through GetAssetBundlePath. WarmUpShaderVariants
// loads one fixed bundle and throws when the bundle or its collection is missing, while
// LoadVideoResource treats a missing bundle or an unusable asset as an ordinary empty result and
// itself throws for a bad name or a failed write. A video goes from its bundle into memory and
// then, through ReplaceFile, into a real file whose path the caller gets.
constexpr const char* kShaderVariants = "AllShaderVariants";
// "shadervariants/" + the collection's name in lower case + ".abpak".
constexpr const char* kShaderVariantsBundle = "shadervariants/allshadervariants.abpak";

// A plain file name: not empty, no directory part, not "." or "..".
bool IsPlainFileName(std::string_view name) {
  // The explicit length 3 keeps the NUL in the set of refused characters; without it the view
  // would end before the NUL, and a name holding one would be cut short at c_str().
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Writes through a temporary file and renames it over `path`, so a failed write leaves
// any earlier file whole.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing here flushes the last bytes, so a full disk shows up in the check below; the
    // destructor would hide that failure.
    out.close();
    if (!out) {
      // Saved first, because std::remove may overwrite errno.
      int error = errno;
      std::remove(temp.c_str());
      throw std::runtime_error("LoadVideoResource: could not write '" + path + "': " + std::strerror(error));
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    std::remove(temp.c_str());
    throw std::runtime_error("LoadVideoResource: could not write '" + path + "': " + std::strerror(error));
  }
}

}  // namespace

void Util::WarmUpShaderVariants() {
  std::string path = GetAssetBundlePath(kShaderVariantsBundle);
  auto bundle = engine::AssetBundle::LoadFromFile(path);
  if (!bundle) throw std::runtime_error(engine::Format("WarmUpShaderVariants: no bundle at '{0}'", path));
  auto collection = engine::ShaderVariantCollection::Load(*bundle, kShaderVariants);
  if (!collection)
    throw std::runtime_error(
        engine::Format("WarmUpShaderVariants: '{0}' holds no shader variant collection {1}", path, kShaderVariants));
  collection->WarmUp();
}

std::optional<std::string> Util::LoadVideoResource(std::string_view fileName) {
  if (!IsPlainFileName(fileName))
    throw std::invalid_argument("LoadVideoResource: '" + std::string(fileName) +
                                "' is not a plain file name inside the data directory");
  std::string name(fileName);
  // For "intro.mp4" this opens "Video/intro.mp4.abpak"; the asset inside and the file written
  // later are both named "intro.mp4".
  auto bundle = engine::AssetBundle::LoadFromFile(GetAssetBundlePath("Video/" + name + ".abpak"));
  if (!bundle) return std::nullopt;
  std::string kind = bundle->GetKind(name);
  if (kind != "text" && kind != "bytes") return std::nullopt;
  auto bytes = bundle->LoadBytes(name);
  if (!bytes) return std::nullopt;
  std::string target = engine::Application::persistentDataPath() + "/" + name;
  ReplaceFile(target, *bytes);
  return target;
}

std::shared_ptr<engine::Object> Util::LoadTile(std::string_view /*tileName*/) { return nullptr; }

}  // namespace GameHost
