#include "pack/Packer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <pugixml.hpp>

#include "engine/assets/AssetBundle.h"
#include "engine/base/AsciiText.h"
#include "engine/base/Digest.h"
#include "engine/base/RegularFile.h"
#include "engine/base/Settings.h"
#include "pack/ContentNames.h"
#include "pack/SourceCompilers.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pack {

using engine::AsciiLower;

namespace {

constexpr const char* kStateFile = ".pack-state.json";
constexpr const char* kContentDir = "StreamingAssets";
constexpr const char* kManifestBundle = "StreamingAssets";
constexpr const char* kManifestAsset = "AssetBundleManifest";
constexpr const char* kBundleExt = ".abpak";
constexpr const char* kBundleSettings = "bundle.json";
constexpr const char* kScriptBundleFolder = "lua/";
constexpr const char* kServerPlatformFolder = "android/";
constexpr const char* kDefaultPackageId = "com.gamehost.demo";
constexpr const char* kVersionFile = "version.txt";
// Outputs are written to NAME + this suffix and renamed into place.
constexpr const char* kTemporarySuffix = ".packing";
// Source files are read whole only when they are small (settings, compiled sources);
// content is streamed, whatever its size.
constexpr size_t kStreamedBytes = SIZE_MAX;

struct EvpFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

using Digests = engine::ContentDigests;

Digests DigestFile(const fs::path& path) { return engine::DigestFile(path, true, kStreamedBytes); }

Digests DigestText(std::string_view text) {
  engine::ContentDigester digester(true);
  digester.Update(text);
  return digester.Finish();
}

std::string ReadFile(const fs::path& path, size_t limit = engine::kMaxFileBytes) {
  try {
    return engine::ReadRegularFile(path.string(), limit);
  } catch (const engine::FileReadError& e) {
    throw PackError(std::string("cannot read ") + e.what());
  }
}

// Copies a file that must still be a regular one when it is read (never waits on a
// FIFO put in its place).
void CopyRegularFile(const fs::path& from, const fs::path& to) {
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  auto check = [&] {
    if (!out) throw PackError("cannot write " + to.string() + ": " + std::strerror(errno));
  };
  check();
  engine::ReadRegularFileInPieces(from.string(), kStreamedBytes, [&](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    check();
  });
  out.close();
  check();
}

// Writes beside the target, then renames over it: a target is absent, old or whole.
void WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  fs::path temp = path;
  temp += kTemporarySuffix;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw PackError("cannot write " + path.string());
    }
  }
  fs::rename(temp, path);
}

void RemoveIfPresent(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// --- source scan --------------------------------------------------------------------

struct SourceFile {
  fs::path path;    // on disk
  std::string rel;  // relative to its source area, "/" separated
  uint64_t size = 0;
  int64_t mtime = 0;
};

struct Bundle {
  std::string name;     // lower case, without extension: "ui/atlas.hd"
  std::string file;     // below StreamingAssets: "ui/atlas.hd" or "common.abpak"
  std::string variant;  // empty for an ordinary bundle
  std::vector<SourceFile> assets;
  std::vector<std::string> dependencies;  // bundle files, sorted
  std::string settingsText;
  std::string folder;  // below bundles/, as written
};

struct Source {
  fs::path root;
  std::string settingsText;  // empty: no settings.json
  std::vector<SourceFile> scripts;
  std::vector<SourceFile> loose;
  std::vector<Bundle> bundles;
  uint64_t maxEntryBytes = 0;  // the host's assetBundleMaxEntryBytes for this application
};

bool Inside(const fs::path& root, const fs::path& path) {
  auto r = root.lexically_normal().string(), p = path.lexically_normal().string();
  if (!r.empty() && r.back() != '/') r += '/';
  return p.rfind(r, 0) == 0;
}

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
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    if (!name.empty() && name[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      // Where the link points, resolved from its own text: the canonical form of the
      // link itself stops at the link when its target does not exist.
      fs::path target = fs::read_symlink(p, ec);
      if (!ec) target = fs::weakly_canonical(target.is_absolute() ? target : p.parent_path() / target, ec);
      if (ec || !Inside(root, target))
        throw PackError("source path " + p.string() + " is a link that leads outside the source folder");
      // A link to a folder that holds the link would be walked without end.
      fs::path here = fs::weakly_canonical(p.parent_path(), ec);
      if (it->is_directory() && (here == target || Inside(target, here)))
        throw PackError("source path " + p.string() + " links to a folder that contains it");
    }
    if (it->is_directory()) continue;
    if (!it->is_regular_file()) throw PackError("source path " + p.string() + " is not a regular file");
    SourceFile f;
    f.path = p;
    f.rel = p.lexically_relative(dir).generic_string();
    for (const auto& step : fs::path(f.rel))
      if (std::string why = PathStepProblem(step.string()); !why.empty())
        throw PackError("source path " + p.string() + ": \"" + step.string() + "\" " + why);
    CheckReadable(p);
    f.size = fs::file_size(p);
    f.mtime = static_cast<int64_t>(fs::last_write_time(p).time_since_epoch().count());
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.rel < b.rel; });
  return files;
}

// A name that stays where it is put: no empty, "." or ".." step, not absolute.
bool IsPlainRelative(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    auto step = name.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    start = end + 1;
  }
  return true;
}

// An entry larger than this the host refuses to read from a bundle: the source's
// setting, else the host's default.
uint64_t MaxEntryBytes(const std::string& settingsText) {
  auto settings = json::parse(settingsText.empty() ? "{}" : settingsText, nullptr, false);
  constexpr const char* key = "assetBundleMaxEntryBytes";
  if (settings.is_object() && settings.contains(key) && settings[key].is_number_unsigned() && settings[key] > 0)
    return settings[key].get<uint64_t>();
  return static_cast<uint64_t>(engine::Settings::GetInt(key));
}

void CheckEntrySize(const std::string& what, uint64_t size, uint64_t limit) {
  if (size > limit)
    throw PackError(what + " is " + std::to_string(size) + " bytes, more than the host reads from a bundle " +
                    "(assetBundleMaxEntryBytes " + std::to_string(limit) + ")");
}

void ScanBundles(Source& src) {
  fs::path dir = src.root / "bundles";
  std::map<std::string, std::vector<SourceFile>> byFolder;  // folder as written -> files
  for (auto& f : ListFiles(src.root, dir)) {
    auto slash = f.rel.rfind('/');
    if (slash == std::string::npos)
      throw PackError("source file bundles/" + f.rel + " is not inside a bundle folder");
    std::string folder = f.rel.substr(0, slash);
    f.rel = f.rel.substr(slash + 1);
    byFolder[folder].push_back(std::move(f));
  }
  std::map<std::string, std::string> seen;  // lower-case name -> folder as written
  for (auto& [folder, files] : byFolder) {
    Bundle b;
    b.folder = folder;
    b.name = AsciiLower(folder);
    if (auto [it, fresh] = seen.emplace(b.name, folder); !fresh)
      throw PackError("bundle names bundles/" + it->second + " and bundles/" + folder + " differ only in case");
    if (b.name == AsciiLower(kManifestBundle) || b.name.rfind(kScriptBundleFolder, 0) == 0 || b.name == "lua")
      throw PackError("bundle name bundles/" + folder + " is reserved (manifest or script bundles)");
    auto slash = b.name.rfind('/');
    std::string parent = slash == std::string::npos ? "" : b.name.substr(0, slash + 1);
    std::string leaf = b.name.substr(parent.size());
    if (parent.find('.') != std::string::npos || std::count(leaf.begin(), leaf.end(), '.') > 1 ||
        leaf.front() == '.' || leaf.back() == '.')
      throw PackError("bundle name bundles/" + folder + ": only the last folder may carry one \".variant\"");
    auto dot = leaf.find('.');
    if (dot != std::string::npos) {
      b.variant = leaf.substr(dot + 1);
      if (b.variant == "abpak") throw PackError("bundle name bundles/" + folder + ": \"abpak\" is not a variant");
      b.file = b.name;
    } else {
      b.file = b.name + kBundleExt;
    }
    std::map<std::string, std::string> assetNames;  // lower-case asset name -> file
    for (auto& f : files) {
      if (f.rel == kBundleSettings) {
        b.settingsText = ReadFile(f.path);
        continue;
      }
      auto stem = SourceCompilers::AssetName(f.rel);
      if (AsciiLower(stem) == AsciiLower(engine::AssetBundle::kIndexEntry))
        throw PackError("bundle " + folder + ": the asset name of " + f.rel + " is the bundle's index entry");
      CheckEntrySize("source file bundles/" + folder + "/" + f.rel, f.size, src.maxEntryBytes);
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
    std::set<std::string> deps;
    for (auto& d : settings["dependencies"]) {
      if (!d.is_string()) throw PackError("bundle " + b.name + ": \"dependencies\" is not an array of names");
      std::string dep = AsciiLower(d.get<std::string>());
      if (!IsPlainRelative(dep))
        throw PackError("bundle " + b.name + ": dependency \"" + d.get<std::string>() + "\" leaves the content folder");
      if (dep == b.name) throw PackError("bundle " + b.name + " depends on itself");
      if (ordinary.count(dep) || variantBases.count(dep)) deps.insert(dep + kBundleExt);
      else if (variants.count(dep)) deps.insert(dep);
      else throw PackError("bundle " + b.name + ": dependency \"" + d.get<std::string>() + "\" is not a bundle");
    }
    b.dependencies.assign(deps.begin(), deps.end());
  }
}

Source Scan(const fs::path& root) {
  Source src;
  src.root = root;
  if (fs::exists(root / "settings.json")) {
    CheckReadable(root / "settings.json");
    src.settingsText = ReadFile(root / "settings.json");
    auto settings = json::parse(src.settingsText, nullptr, false);
    if (settings.is_discarded() || !settings.is_object()) throw PackError("settings.json is not a JSON object");
  }
  src.maxEntryBytes = MaxEntryBytes(src.settingsText);
  src.scripts = ListFiles(root, root / "Lua");
  src.loose = ListFiles(root, root / "files");
  for (auto& f : src.loose) {
    std::string top = AsciiLower(f.rel.substr(0, f.rel.find('/')));
    if (f.rel == "version.txt" || f.rel.rfind("files.txt", 0) == 0 || AsciiLower(f.rel) == AsciiLower(kManifestBundle) ||
        top == "lua")
      throw PackError("loose file files/" + f.rel + " would replace a file the packer writes");
  }
  ScanBundles(src);
  return src;
}

std::string PackageId(const Source& src) {
  if (src.settingsText.empty()) return kDefaultPackageId;
  auto settings = json::parse(src.settingsText);
  if (settings.contains("packageIdentifier") && settings["packageIdentifier"].is_string())
    return settings["packageIdentifier"].get<std::string>();
  return kDefaultPackageId;
}

// --- outputs --------------------------------------------------------------------------

// One output file: its place below the output folder, a fingerprint of everything it
// is made from, and how to make it.
struct Output {
  std::string rel;
  std::string fingerprint;
  std::function<void(const fs::path&)> produce;  // writes the file at the given path
  std::string from;     // what it is made from, for messages: "files/a.txt", "bundles/hero/"
  bool bundle = false;  // named in the manifest
};

std::string Fingerprint(std::string_view kind, const std::vector<SourceFile>& files, std::string_view extra = {}) {
  std::string text(kind);
  text += '\n';
  for (auto& f : files) {
    const auto& compiler = SourceCompilers::ForFile(f.rel);
    text += f.rel + '|' + std::to_string(f.size) + '|' + std::to_string(f.mtime) + '|' + compiler.kind + '|' +
            std::to_string(compiler.version) + '\n';
  }
  text += extra;
  return engine::Sha256Hex(text);
}

// Remembers what each output was made from, so an unchanged source is not rebuilt.
class BuildState {
 public:
  explicit BuildState(fs::path root) : root_(std::move(root)) {
    std::error_code ec;
    if (!fs::exists(root_ / kStateFile, ec)) return;
    auto doc = json::parse(ReadFile(root_ / kStateFile), nullptr, false);
    if (!doc.is_discarded() && doc.is_object() && doc.contains("outputs") && doc["outputs"].is_object())
      old_ = doc["outputs"];
  }

  // Makes `out` unless the earlier build made it from the same sources and the file
  // is still the one it wrote; returns its digests.
  Digests Build(const Output& out, PackSummary& summary) {
    fs::path path = root_ / out.rel;
    if (auto d = Reusable(out, path)) {
      ++summary.reused;
      Record(out, path, *d);
      return *d;
    }
    fs::create_directories(path.parent_path());
    fs::path temp = path;
    temp += kTemporarySuffix;
    try {
      out.produce(temp);
      fs::rename(temp, path);
    } catch (const std::exception& e) {
      RemoveIfPresent(temp);
      throw PackError("cannot write " + path.string() + ": " + e.what());
    }
    ++summary.written;
    Digests d = DigestFile(path);
    Record(out, path, d);
    return d;
  }

  // Removes outputs of the earlier build that this build did not make.
  void RemoveStale(PackSummary& summary) {
    for (auto& [rel, entry] : old_.items()) {
      if (new_.contains(rel) || !IsPlainRelative(rel)) continue;
      std::error_code ec;
      if (fs::remove(root_ / rel, ec)) ++summary.removed;
    }
  }

  void Save() const { WriteFileAtomic(root_ / kStateFile, json{{"outputs", new_}}.dump(1)); }

 private:
  std::optional<Digests> Reusable(const Output& out, const fs::path& path) const {
    if (!old_.contains(out.rel)) return std::nullopt;
    const json& e = old_[out.rel];
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    auto mtime = fs::last_write_time(path, ec).time_since_epoch().count();
    if (ec || e.value("fingerprint", "") != out.fingerprint || e.value("size", uint64_t{0}) != size ||
        e.value("mtime", int64_t{0}) != static_cast<int64_t>(mtime))
      return std::nullopt;
    return Digests{e.value("md5", ""), e.value("sha256", ""), size};
  }

  void Record(const Output& out, const fs::path& path, const Digests& d) {
    new_[out.rel] = {{"fingerprint", out.fingerprint},
                     {"md5", d.md5},
                     {"sha256", d.sha256},
                     {"size", d.size},
                     {"mtime", static_cast<int64_t>(fs::last_write_time(path).time_since_epoch().count())}};
  }

  fs::path root_;
  json old_ = json::object();
  json new_ = json::object();
};

// Adds an asset: a source to compile is read and compiled in memory (they are small
// descriptions), every other file streams into the archive.
void AddAsset(engine::AssetBundleBuilder& builder, const std::string& name, const SourceFile& f, uint64_t limit) {
  const auto& compiler = SourceCompilers::ForFile(f.rel);
  if (!compiler.compile) {
    builder.AddFile(name, f.path.string(), compiler.kind, limit);
    return;
  }
  std::string compiled;
  try {
    compiled = compiler.compile(ReadFile(f.path, static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX))), f.path.string());
  } catch (const std::exception& e) {
    throw PackError(std::string("cannot compile ") + e.what());
  }
  CheckEntrySize("compiled " + f.path.string(), compiled.size(), limit);
  builder.Add(name, std::move(compiled), compiler.kind);
}

Output BundleOutput(const Bundle& b, uint64_t limit) {
  Output out;
  out.rel = std::string(kContentDir) + "/" + b.file;
  out.fingerprint = Fingerprint("bundle", b.assets, b.settingsText);
  out.produce = [&b, limit](const fs::path& path) {
    engine::AssetBundleBuilder builder;
    for (auto& f : b.assets) AddAsset(builder, SourceCompilers::AssetName(f.rel), f, limit);
    builder.Write(path.string());
  };
  out.from = "bundles/" + b.folder + "/";
  out.bundle = true;
  return out;
}

Output CopyOutput(std::string rel, const SourceFile& f, std::string from) {
  Output out;
  out.rel = std::move(rel);
  out.fingerprint = Fingerprint("copy", {f});
  out.produce = [&f](const fs::path& path) { CopyRegularFile(f.path, path); };
  out.from = std::move(from);
  return out;
}

Output TextOutput(std::string rel, std::string text) {
  Output out;
  out.from = "the packer's " + rel;
  out.rel = std::move(rel);
  out.fingerprint = engine::Sha256Hex(text);
  out.produce = [text = std::move(text)](const fs::path& path) { WriteFileAtomic(path, text); };
  return out;
}

// Script bundles as the Lua host looks for them: "A/B/C.lua" goes into
// "lua/lua_a_b.abpak" as the entry "a/b/c.lua"; top-level scripts into "lua/lua.abpak".
std::map<std::string, std::vector<SourceFile>> GroupScripts(const std::vector<SourceFile>& scripts, uint64_t limit) {
  std::map<std::string, std::vector<SourceFile>> groups;
  std::map<std::string, std::string> entries;
  for (auto& f : scripts) {
    if (AsciiLower(fs::path(f.rel).extension().string()) != ".lua") continue;
    CheckEntrySize("source file Lua/" + f.rel, f.size, limit);
    std::string entry = AsciiLower(f.rel);
    if (auto [it, fresh] = entries.emplace(entry, f.rel); !fresh)
      throw PackError("scripts Lua/" + it->second + " and Lua/" + f.rel + " differ only in case");
    auto slash = entry.rfind('/');
    std::string key = "lua";
    if (slash != std::string::npos) {
      std::string dir = entry.substr(0, slash);
      std::replace(dir.begin(), dir.end(), '/', '_');
      key += "_" + dir;
    }
    groups[key].push_back(f);
  }
  return groups;
}

Output ScriptBundleOutput(const std::string& key, const std::vector<SourceFile>& files, uint64_t limit) {
  Output out;
  out.rel = std::string(kContentDir) + "/" + kScriptBundleFolder + key + kBundleExt;
  out.fingerprint = Fingerprint("scripts", files);
  out.produce = [&files, limit](const fs::path& path) {
    engine::AssetBundleBuilder builder;
    for (auto& f : files) builder.AddFile(AsciiLower(f.rel), f.path.string(), "text", limit);
    builder.Write(path.string());
  };
  auto folder = fs::path(files.front().rel).parent_path().generic_string();
  out.from = "the scripts in Lua/" + (folder.empty() ? "" : folder + "/");
  out.bundle = true;
  return out;
}

// Refuses outputs that would land on one file (names compared ignoring case, as on a
// case-insensitive file system), on another output's temporary file, on a folder
// another output needs, or that the update could not list or download.
void CheckOutputNames(const std::vector<Output>& outputs) {
  std::map<std::string, std::string> files, folders;  // lower-case name -> what makes it
  auto claim = [&](const std::string& rel, const std::string& from) {
    std::string key = AsciiLower(rel);
    if (auto it = files.find(key); it != files.end())
      throw PackError(from + " and " + it->second + " would both be written as " + rel +
                      " (names are compared ignoring case)");
    if (auto it = folders.find(key); it != folders.end())
      throw PackError(from + " would be written as " + rel + ", a folder " + it->second + " needs");
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      std::string folder = key.substr(0, slash);
      if (auto it = files.find(folder); it != files.end())
        throw PackError(it->second + " would be written as " + rel.substr(0, slash) + ", a folder " + from + " needs");
      folders.emplace(folder, from);
    }
    files.emplace(key, from);
  };
  const std::string listed = std::string(kContentDir) + "/";
  for (auto& out : outputs) {
    if (out.rel.rfind(listed, 0) == 0)
      if (std::string why = ListedPathProblem(out.rel.substr(listed.size())); !why.empty())
        throw PackError(out.from + " cannot be listed for the update as " + out.rel + ": " + why);
    claim(out.rel, out.from);
    claim(out.rel + kTemporarySuffix, "the temporary file of " + out.from);
  }
}

std::string ManifestJson(const Source& src, const std::map<std::string, Digests>& bundleDigests) {
  json bundles = json::object();
  for (auto& b : src.bundles) {
    json e = {{"hash", bundleDigests.at(b.file).md5}, {"dependencies", b.dependencies}};
    if (!b.variant.empty()) e["variant"] = b.variant;
    bundles[b.file] = e;
  }
  for (auto& [file, d] : bundleDigests)
    if (!bundles.contains(file)) bundles[file] = {{"hash", d.md5}, {"dependencies", json::array()}};
  return json{{"bundles", bundles}}.dump(1);
}

std::string FilesList(const std::map<std::string, Digests>& files) {
  std::string text;
  for (auto& [rel, d] : files) text += FilesListLine(rel, d.md5, d.size, d.sha256);
  return text;
}

using KeyPtr = std::unique_ptr<EVP_PKEY, EvpFree>;

KeyPtr ReadSigningKey(const fs::path& path) {
  std::string pem = ReadFile(path);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) throw PackError("signing key " + path.string() + " is not a PEM private key");
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
    throw PackError("signing key " + path.string() + " is not an Ed25519 key");
  return key;
}

std::string Sign(EVP_PKEY* key, std::string_view bytes) {
  std::unique_ptr<EVP_MD_CTX, EvpFree> ctx(EVP_MD_CTX_new());
  size_t len = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    throw PackError("cannot sign files.txt");
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    throw PackError("cannot sign files.txt");
  sig.resize(len);
  return sig;
}

std::string UrlConfigXml(const std::string& packageId, const std::string& baseUrl, const std::string& apkUrl) {
  pugi::xml_document doc;
  auto root = doc.append_child("UrlConfig");
  auto app = root.append_child("App");
  app.append_attribute("packageName") = packageId.c_str();
  app.append_attribute("hotUpdateUrl") = baseUrl.c_str();
  app.append_attribute("apkUrl") = apkUrl.c_str();
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);  // children with nothing between them
  return out.str();
}

// Three or more dot-separated decimal numbers of at most nine digits (32-bit readers).
bool IsVersion(std::string_view text) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    ++parts;
    if (dot == std::string_view::npos) return parts >= 3;
    start = dot + 1;
  }
}

void CheckOptions(const PackOptions& o) {
  std::error_code ec;
  if (!fs::is_directory(o.source, ec)) throw PackError("source folder " + o.source.string() + " does not exist");
  if (!IsVersion(o.version))
    throw PackError("version \"" + o.version + "\" is not of the form X.Y.Z (decimal numbers)");
  if (o.app.empty()) throw PackError("--app is required");
  fs::path source = fs::weakly_canonical(o.source);
  for (const fs::path& out : {o.app, o.server}) {
    if (out.empty()) continue;
    fs::path target = fs::weakly_canonical(out);
    if (Inside(source, target) || target == source || Inside(target, source))
      throw PackError("output folder " + out.string() + " and the source folder " + o.source.string() + " overlap");
  }
  if (!o.server.empty()) {
    if (o.baseUrl.rfind("http://", 0) != 0 && o.baseUrl.rfind("https://", 0) != 0)
      throw PackError("--server needs --base-url with an http:// or https:// address");
    fs::path a = fs::weakly_canonical(o.app), s = fs::weakly_canonical(o.server);
    if (a == s || Inside(a, s) || Inside(s, a)) throw PackError("--app and --server folders overlap");
  }
}

// Writes the listed content files and the lists; the caller writes version.txt last.
void WriteServerTree(const PackOptions& o, const std::string& packageId, const fs::path& appContent,
                     const std::map<std::string, Digests>& listed, const std::string& filesText,
                     const std::string& signature, PackSummary& summary) {
  fs::path content = o.server / kServerPlatformFolder / kContentDir;
  fs::create_directories(content);
  BuildState state(o.server);
  std::string base = o.baseUrl.back() == '/' ? o.baseUrl : o.baseUrl + "/";
  std::string apk = o.apkUrl.empty() ? base + kServerPlatformFolder + packageId + ".apk" : o.apkUrl;
  state.Build(TextOutput("UrlConfig.xml", UrlConfigXml(packageId, base, apk)), summary);
  std::string prefix = std::string(kServerPlatformFolder) + kContentDir + "/";
  for (auto& [rel, d] : listed) {
    if (rel == kVersionFile) continue;
    Output out;
    out.rel = prefix + rel;
    out.fingerprint = d.sha256;
    out.produce = [from = appContent / rel](const fs::path& path) { CopyRegularFile(from, path); };
    state.Build(out, summary);
  }
  state.Build(TextOutput(prefix + "files.txt", filesText), summary);
  if (!signature.empty()) state.Build(TextOutput(prefix + "files.txt.sig", signature), summary);
  state.RemoveStale(summary);
  state.Save();
}

// Removes an earlier build's version.txt; one that stays would mark an unfinished
// build as finished.
void RemoveVersionFile(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) throw PackError("cannot remove " + path.string() + ": " + ec.message());
}

PackSummary PackChecked(const PackOptions& o) {
  CheckOptions(o);
  KeyPtr key = o.signKey.empty() ? nullptr : ReadSigningKey(o.signKey);
  Source src = Scan(fs::weakly_canonical(o.source));
  auto scriptGroups = GroupScripts(src.scripts, src.maxEntryBytes);
  const std::string contentPrefix = std::string(kContentDir) + "/";

  // Every output but the manifest and the lists, in the order they are made.
  std::vector<Output> outputs;
  if (!src.settingsText.empty()) outputs.push_back(TextOutput("settings.json", src.settingsText));
  for (auto& f : src.scripts) outputs.push_back(CopyOutput("Lua/" + f.rel, f, "Lua/" + f.rel));
  for (auto& [k, files] : scriptGroups) outputs.push_back(ScriptBundleOutput(k, files, src.maxEntryBytes));
  for (auto& b : src.bundles) outputs.push_back(BundleOutput(b, src.maxEntryBytes));
  for (auto& f : src.loose) outputs.push_back(CopyOutput(contentPrefix + f.rel, f, "files/" + f.rel));
  {
    std::vector<Output> all;
    for (std::string rel : {std::string(kManifestBundle), std::string("files.txt"), std::string("files.txt.sig"),
                            std::string(kVersionFile)})
      all.push_back(TextOutput(contentPrefix + rel, {}));
    all.insert(all.end(), outputs.begin(), outputs.end());
    CheckOutputNames(all);
  }

  PackSummary summary;
  fs::path content = o.app / kContentDir;
  std::vector<fs::path> versionFiles = {content / kVersionFile};
  if (!o.server.empty()) versionFiles.push_back(o.server / kServerPlatformFolder / kContentDir / kVersionFile);
  // Until the last step neither tree is a finished build, and a failure leaves both so.
  for (auto& v : versionFiles) RemoveVersionFile(v);
  try {
    fs::create_directories(content);
    BuildState state(o.app);
    std::map<std::string, Digests> listed;         // below StreamingAssets -> digests
    std::map<std::string, Digests> bundleDigests;  // bundle file -> digests
    auto build = [&](const Output& out) {
      Digests d = state.Build(out, summary);
      if (out.rel.rfind(contentPrefix, 0) == 0) listed[out.rel.substr(contentPrefix.size())] = d;
      if (out.bundle) bundleDigests[out.rel.substr(contentPrefix.size())] = d;
    };
    for (auto& out : outputs) build(out);

    std::string manifest = ManifestJson(src, bundleDigests);
    Output manifestOut = TextOutput(contentPrefix + kManifestBundle, manifest);
    manifestOut.produce = [&manifest](const fs::path& path) {
      engine::AssetBundleBuilder builder;
      builder.Add(kManifestAsset, manifest, "manifest");
      builder.Write(path.string());
    };
    build(manifestOut);

    // version.txt is listed (the data directory gets it from the server's list) but
    // written last, after the build state.
    std::string versionText = std::string("Version=") + o.version;
    listed[kVersionFile] = DigestText(versionText);
    std::string filesText = FilesList(listed);
    std::string signature = key ? Sign(key.get(), filesText) : std::string();
    build(TextOutput(contentPrefix + "files.txt", filesText));
    if (key) build(TextOutput(contentPrefix + "files.txt.sig", signature));
    else RemoveIfPresent(content / "files.txt.sig");
    listed.erase("files.txt");
    listed.erase("files.txt.sig");
    state.RemoveStale(summary);
    state.Save();

    if (!o.server.empty()) WriteServerTree(o, PackageId(src), content, listed, filesText, signature, summary);
    for (auto it = versionFiles.rbegin(); it != versionFiles.rend(); ++it) {
      WriteFileAtomic(*it, versionText);
      ++summary.written;
    }
  } catch (...) {
    for (auto& v : versionFiles) RemoveIfPresent(v);
    throw;
  }
  return summary;
}

}  // namespace

PackSummary Pack(const PackOptions& o) {
  try {
    return PackChecked(o);
  } catch (const PackError&) {
    throw;
  } catch (const fs::filesystem_error& e) {
    throw PackError(e.what());
  } catch (const std::runtime_error& e) {
    throw PackError(e.what());
  }
}

}  // namespace pack
