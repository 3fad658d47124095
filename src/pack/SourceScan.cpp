/*
 * Turns a source folder into a Source, and the first problem found ends the scan with an
 * exception. Settings are read first, because the entry size limit they may set is applied while
 * bundles are scanned. One directory walk serves scripts, loose files and bundles. Bundles are
 * then handled in two passes: folders become named bundles, and only when all names are known are
 * dependencies resolved to file names. PackageId works on the finished result and counts on its
 * settings having parsed.
 */
#include "pack/SourceScan.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/assets/AssetBundle.h"
#include "engine/base/AsciiText.h"
#include "engine/base/Settings.h"
#include "engine/content/ContentNames.h"
#include "engine/content/FileList.h"
#include "engine/content/Manifest.h"
#include "engine/content/VersionFile.h"
#include "pack/Packer.h"
#include "pack/SourceCompilers.h"

using nlohmann::json;

namespace pack {

using engine::AsciiLower;

namespace {

constexpr const char* kBundleSettings = "bundle.json";
constexpr const char* kDefaultPackageId = "com.gamehost.demo";

// The reader is built and dropped at once: only the checks its constructor makes matter here.
void CheckReadable(const fs::path& path) {
  try {
    engine::RegularFileReader(path.string(), kStreamedBytes);
  } catch (const engine::FileReadError& e) {
    throw PackError("cannot read source file " + path.string() + ": " + e.reason());
  }
}

// Every regular file below `dir`, in name order. Links are followed only when they stay
// inside the source folder; hidden entries (".name") are skipped.
std::vector<SourceFile> ListFiles(const fs::path& root, const fs::path& dir) {
  std::vector<SourceFile> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  // The iterator also enters linked folders, but only at the next increment, so the link checks
  // below run before anything behind a link is visited.
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    if (!name.empty() && name[0] == '.') {
      // Skipping the entry alone would still walk its contents.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      // Where the link points, resolved from its own text: the canonical form of the
      // link itself stops at the link when its target does not exist.
      fs::path target = fs::read_symlink(p, ec);
      if (!ec) target = fs::weakly_canonical(target.is_absolute() ? target : p.parent_path() / target, ec);
      // Inside compares text, so root must already be canonical; Pack passes it that way.
      if (ec || !Inside(root, target))
        throw PackError("source path " + p.string() + " is a link that leads outside the source folder");
      // A link to a folder that holds the link would be walked without end.
      fs::path here = fs::weakly_canonical(p.parent_path(), ec);
      // For example, a link bundles/a/loop to bundles has here = bundles/a and target = bundles,
      // so it is refused.
      if (it->is_directory() && (here == target || Inside(target, here)))
        throw PackError("source path " + p.string() + " links to a folder that contains it");
    }
    if (it->is_directory()) continue;
    // A link whose target is missing also ends here, being neither a folder nor a regular file.
    if (!it->is_regular_file()) throw PackError("source path " + p.string() + " is not a regular file");
    SourceFile f;
    f.path = p;
    // The path is kept as walked, through the link's name and not its target, with forward slashes
    // that later code splits on.
    f.rel = p.lexically_relative(dir).generic_string();
    for (const auto& step : fs::path(f.rel))
      if (std::string why = engine::content::PathStepProblem(step.string()); !why.empty())
        throw PackError("source path " + p.string() + ": \"" + step.string() + "\" " + why);
    CheckReadable(p);
    f.size = fs::file_size(p);
    // Raw ticks of the file clock, whose epoch is not fixed by the standard: fit for comparing,
    // not for showing as a date.
    f.mtime = static_cast<int64_t>(fs::last_write_time(p).time_since_epoch().count());
    files.push_back(std::move(f));
  }
  // Directory iteration has no defined order; sorting makes the result the same from run to run.
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.rel < b.rel; });
  return files;
}

// An entry larger than this the host refuses to read from a bundle: the source's
// setting, else the host's default.
uint64_t MaxEntryBytes(const std::string& settingsText) {
  auto settings = json::parse(settingsText.empty() ? "{}" : settingsText, nullptr, false);
  constexpr const char* key = "assetBundleMaxEntryBytes";
  // Zero, negative, fractional and non-numeric values all fall through to the host's default.
  if (settings.is_object() && settings.contains(key) && settings[key].is_number_unsigned() && settings[key] > 0)
    return settings[key].get<uint64_t>();
  return static_cast<uint64_t>(engine::Settings::GetInt(key));
}

void ScanBundles(Source& src) {
  fs::path dir = src.root / "bundles";
  std::map<std::string, std::vector<SourceFile>> byFolder;  // folder as written -> files
  for (auto& f : ListFiles(src.root, dir)) {
    auto slash = f.rel.rfind('/');
    if (slash == std::string::npos)
      throw PackError("source file bundles/" + f.rel + " is not inside a bundle folder");
    // "ui/main/a.prefab" gives folder "ui/main" and file "a.prefab". Each folder that directly
    // holds files is its own bundle, so "ui" and "ui/main" can both exist.
    std::string folder = f.rel.substr(0, slash);
    f.rel = f.rel.substr(slash + 1);
    byFolder[folder].push_back(std::move(f));
  }
  std::map<std::string, std::string> seen;  // lower-case name -> folder as written
  for (auto& [folder, files] : byFolder) {
    Bundle b;
    b.folder = folder;
    b.name = AsciiLower(folder);
    // "UI/Main" and "ui/main" get the same lower-case name and so would share one output file.
    if (auto [it, fresh] = seen.emplace(b.name, folder); !fresh)
      throw PackError("bundle names bundles/" + it->second + " and bundles/" + folder + " differ only in case");
    if (b.name == AsciiLower(engine::content::kManifestBundle) || b.name.rfind(kScriptBundleFolder, 0) == 0 || b.name == "lua")
      throw PackError("bundle name bundles/" + folder + " is reserved (manifest or script bundles)");
    auto slash = b.name.rfind('/');
    // The parent keeps its trailing slash, so its length is where the leaf starts: "ui/main.hd"
    // splits into "ui/" and "main.hd".
    std::string parent = slash == std::string::npos ? "" : b.name.substr(0, slash + 1);
    std::string leaf = b.name.substr(parent.size());
    if (parent.find('.') != std::string::npos || std::count(leaf.begin(), leaf.end(), '.') > 1 ||
        leaf.front() == '.' || leaf.back() == '.')
      throw PackError("bundle name bundles/" + folder + ": only the last folder may carry one \".variant\"");
    auto dot = leaf.find('.');
    if (dot != std::string::npos) {
      b.variant = leaf.substr(dot + 1);
      // A variant "abpak" of "x" would be written to x.abpak, the file of the ordinary bundle "x".
      if (b.variant == "abpak") throw PackError("bundle name bundles/" + folder + ": \"abpak\" is not a variant");
      // A variant takes the place of the extension: "ui/main.hd" is written under that name, while
      // "ui/main" becomes "ui/main.abpak".
      b.file = b.name;
    } else {
      b.file = b.name + kBundleExt;
    }
    std::map<std::string, std::string> assetNames;  // lower-case asset name -> file
    for (auto& f : files) {
      // The settings file describes the bundle and does not become an asset in it.
      if (f.rel == kBundleSettings) {
        b.settingsText = ReadFile(f.path);
        continue;
      }
      auto stem = SourceCompilers::AssetName(f.rel);
      if (AsciiLower(stem) == AsciiLower(engine::AssetBundle::kIndexEntry))
        throw PackError("bundle " + folder + ": the asset name of " + f.rel + " is the bundle's index entry");
      CheckEntrySize("source file bundles/" + folder + "/" + f.rel, f.size, src.maxEntryBytes);
      // Assets lose their extension, so icon.png and icon.jpg would both be "icon".
      if (auto [it, fresh] = assetNames.emplace(AsciiLower(stem), f.rel); !fresh)
        throw PackError("bundle " + folder + ": assets " + it->second + " and " + f.rel + " have the same name");
      b.assets.push_back(f);
    }
    src.bundles.push_back(std::move(b));
  }
  // Dependencies name other bundles (a variant bundle by its base name or its own name).
  std::set<std::string> ordinary, variantBases, variants;
  for (auto& b : src.bundles) {
    if (b.variant.empty()) ordinary.insert(b.name);
    else {
      variants.insert(b.name);
      // The variant's dot is the only one in the name, so "ui/main.hd" yields the base "ui/main".
      variantBases.insert(b.name.substr(0, b.name.rfind('.')));
    }
  }
  for (auto& b : src.bundles) {
    if (b.settingsText.empty()) continue;
    auto settings = json::parse(b.settingsText, nullptr, false);
    if (settings.is_discarded() || !settings.is_object())
      throw PackError("bundle " + b.name + ": bundle.json is not a JSON object");
    if (!settings.contains("dependencies")) continue;
    if (!settings["dependencies"].is_array())
      throw PackError("bundle " + b.name + ": \"dependencies\" is not an array of names");
    // The set drops repeated names and sorts the rest, so the order in bundle.json does not affect
    // the result.
    std::set<std::string> deps;
    for (auto& d : settings["dependencies"]) {
      if (!d.is_string()) throw PackError("bundle " + b.name + ": \"dependencies\" is not an array of names");
      std::string dep = AsciiLower(d.get<std::string>());
      if (!IsPlainRelative(dep))
        throw PackError("bundle " + b.name + ": dependency \"" + d.get<std::string>() + "\" leaves the content folder");
      if (dep == b.name) throw PackError("bundle " + b.name + " depends on itself");
      // A base name gets the ordinary extension even when only variants exist: with just
      // "ui/main.hd" present, "ui/main" becomes "ui/main.abpak". Naming "ui/main.hd" itself keeps
      // that file name.
      if (ordinary.count(dep) || variantBases.count(dep)) deps.insert(dep + kBundleExt);
      else if (variants.count(dep)) deps.insert(dep);
      else throw PackError("bundle " + b.name + ": dependency \"" + d.get<std::string>() + "\" is not a bundle");
    }
    b.dependencies.assign(deps.begin(), deps.end());
  }
}

}  // namespace

// The limit is inclusive: an entry of exactly `limit` bytes passes.
void CheckEntrySize(const std::string& what, uint64_t size, uint64_t limit) {
  if (size > limit)
    throw PackError(what + " is " + std::to_string(size) + " bytes, more than the host reads from a bundle " +
                    "(assetBundleMaxEntryBytes " + std::to_string(limit) + ")");
}

Source Scan(const fs::path& root) {
  Source src;
  src.root = root;
  if (fs::exists(root / "settings.json")) {
    CheckReadable(root / "settings.json");
    src.settingsText = ReadFile(root / "settings.json");
    auto settings = json::parse(src.settingsText, nullptr, false);
    // An empty settings.json fails here too, so an empty settingsText afterwards means that the
    // file does not exist.
    if (settings.is_discarded() || !settings.is_object()) throw PackError("settings.json is not a JSON object");
  }
  src.maxEntryBytes = MaxEntryBytes(src.settingsText);
  src.scripts = ListFiles(root, root / "Lua");
  src.loose = ListFiles(root, root / "files");
  for (auto& f : src.loose) {
    // Without a slash the whole name is the top step, so a plain file called "lua" is refused like
    // a folder.
    std::string top = AsciiLower(f.rel.substr(0, f.rel.find('/')));
    // The list name is tested as a prefix, which also covers files.txt.sig.
    if (f.rel == engine::content::kVersionFileName || f.rel.rfind(engine::content::kFileListName, 0) == 0 ||
        AsciiLower(f.rel) == AsciiLower(engine::content::kManifestBundle) || top == "lua")
      throw PackError("loose file files/" + f.rel + " would replace a file the packer writes");
  }
  ScanBundles(src);
  return src;
}

std::string PackageId(const Source& src) {
  if (src.settingsText.empty()) return kDefaultPackageId;
  // This parse throws on bad text, so the Source must come from Scan, which has already accepted
  // it. A missing or non-string identifier gives the default.
  auto settings = json::parse(src.settingsText);
  if (settings.contains("packageIdentifier") && settings["packageIdentifier"].is_string())
    return settings["packageIdentifier"].get<std::string>();
  return kDefaultPackageId;
}

}  // namespace pack
