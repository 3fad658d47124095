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

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

struct EvpFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct Digests {
  std::string md5, sha256;
  uint64_t size = 0;
};

// MD5 and SHA-256 of a file in one read.
Digests DigestFile(const fs::path& path) {
  std::unique_ptr<EVP_MD_CTX, EvpFree> md5(EVP_MD_CTX_new()), sha(EVP_MD_CTX_new());
  if (!md5 || !sha || EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
    throw PackError("cannot set up the digests");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot read " + path.string() + ": " + std::strerror(errno));
  Digests d;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    EVP_DigestUpdate(md5.get(), buffer.data(), n);
    EVP_DigestUpdate(sha.get(), buffer.data(), n);
    d.size += n;
  }
  if (in.bad()) throw PackError("cannot read " + path.string());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md5.get(), out, &len);
  d.md5 = Hex(out, len);
  EVP_DigestFinal_ex(sha.get(), out, &len);
  d.sha256 = Hex(out, len);
  return d;
}

std::string Sha256Text(std::string_view text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), out, &len, EVP_sha256(), nullptr);
  return Hex(out, len);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot read " + path.string() + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw PackError("cannot read " + path.string());
  return s.str();
}

// Writes beside the target, then renames over it: a target is absent, old or whole.
void WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  fs::path temp = path;
  temp += ".packing";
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
};

struct Source {
  fs::path root;
  std::string settingsText;  // empty: no settings.json
  std::vector<SourceFile> scripts;
  std::vector<SourceFile> loose;
  std::vector<Bundle> bundles;
};

bool Inside(const fs::path& root, const fs::path& path) {
  auto r = root.lexically_normal().string(), p = path.lexically_normal().string();
  if (!r.empty() && r.back() != '/') r += '/';
  return p.rfind(r, 0) == 0;
}

void CheckReadable(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char c;
  if (!in || (in.read(&c, 1), in.bad()))
    throw PackError("cannot read source file " + path.string() + ": " + std::strerror(errno ? errno : EACCES));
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
    if (name.find('\\') != std::string::npos || name.find('|') != std::string::npos ||
        name.find('\n') != std::string::npos)
      throw PackError("source file name " + p.string() + " holds a character content paths cannot carry");
    CheckReadable(p);
    SourceFile f;
    f.path = p;
    f.rel = p.lexically_relative(dir).generic_string();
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
  return Sha256Text(text);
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
    temp += ".packing";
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

std::string CompileAsset(const SourceFile& f) {
  std::string bytes = ReadFile(f.path);
  const auto& compiler = SourceCompilers::ForFile(f.rel);
  if (!compiler.compile) return bytes;
  try {
    return compiler.compile(bytes, f.path.string());
  } catch (const std::exception& e) {
    throw PackError(std::string("cannot compile ") + e.what());
  }
}

Output BundleOutput(const Bundle& b) {
  Output out;
  out.rel = std::string(kContentDir) + "/" + b.file;
  out.fingerprint = Fingerprint("bundle", b.assets, b.settingsText);
  out.produce = [&b](const fs::path& path) {
    engine::AssetBundleBuilder builder;
    for (auto& f : b.assets)
      builder.Add(SourceCompilers::AssetName(f.rel), CompileAsset(f), SourceCompilers::ForFile(f.rel).kind);
    builder.Write(path.string());
  };
  return out;
}

Output CopyOutput(std::string rel, const SourceFile& f) {
  Output out;
  out.rel = std::move(rel);
  out.fingerprint = Fingerprint("copy", {f});
  out.produce = [&f](const fs::path& path) { fs::copy_file(f.path, path, fs::copy_options::overwrite_existing); };
  return out;
}

Output TextOutput(std::string rel, std::string text) {
  Output out;
  out.rel = std::move(rel);
  out.fingerprint = Sha256Text(text);
  out.produce = [text = std::move(text)](const fs::path& path) { WriteFileAtomic(path, text); };
  return out;
}

// Script bundles as the Lua host looks for them: "A/B/C.lua" goes into
// "lua/lua_a_b.abpak" as the entry "a/b/c.lua"; top-level scripts into "lua/lua.abpak".
std::map<std::string, std::vector<SourceFile>> GroupScripts(const std::vector<SourceFile>& scripts) {
  std::map<std::string, std::vector<SourceFile>> groups;
  std::map<std::string, std::string> entries;
  for (auto& f : scripts) {
    if (AsciiLower(fs::path(f.rel).extension().string()) != ".lua") continue;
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

Output ScriptBundleOutput(const std::string& key, const std::vector<SourceFile>& files) {
  Output out;
  out.rel = std::string(kContentDir) + "/" + kScriptBundleFolder + key + kBundleExt;
  out.fingerprint = Fingerprint("scripts", files);
  out.produce = [&files](const fs::path& path) {
    engine::AssetBundleBuilder builder;
    for (auto& f : files) builder.Add(AsciiLower(f.rel), ReadFile(f.path), "text");
    builder.Write(path.string());
  };
  return out;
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
  for (auto& [rel, d] : files) text += rel + "|" + d.md5 + "|" + std::to_string(d.size) + "|" + d.sha256 + "\n";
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

// Writes the listed content files, the lists and the version file last. While the tree
// is written it has no version.txt.
void WriteServerTree(const PackOptions& o, const std::string& packageId, const fs::path& appContent,
                     const std::map<std::string, Digests>& listed, const std::string& filesText,
                     const std::string& signature, const std::string& versionText, PackSummary& summary) {
  fs::path content = o.server / kServerPlatformFolder / kContentDir;
  fs::create_directories(content);
  RemoveIfPresent(content / "version.txt");
  BuildState state(o.server);
  std::string base = o.baseUrl.back() == '/' ? o.baseUrl : o.baseUrl + "/";
  std::string apk = o.apkUrl.empty() ? base + kServerPlatformFolder + packageId + ".apk" : o.apkUrl;
  state.Build(TextOutput("UrlConfig.xml", UrlConfigXml(packageId, base, apk)), summary);
  std::string prefix = std::string(kServerPlatformFolder) + kContentDir + "/";
  for (auto& [rel, d] : listed) {
    if (rel == "version.txt") continue;
    Output out;
    out.rel = prefix + rel;
    out.fingerprint = d.sha256;
    out.produce = [from = appContent / rel](const fs::path& path) {
      fs::copy_file(from, path, fs::copy_options::overwrite_existing);
    };
    state.Build(out, summary);
  }
  state.Build(TextOutput(prefix + "files.txt", filesText), summary);
  if (!signature.empty()) state.Build(TextOutput(prefix + "files.txt.sig", signature), summary);
  state.Build(TextOutput(prefix + "version.txt", versionText), summary);
  state.RemoveStale(summary);
  state.Save();
}

}  // namespace

PackSummary Pack(const PackOptions& o) {
  CheckOptions(o);
  KeyPtr key = o.signKey.empty() ? nullptr : ReadSigningKey(o.signKey);
  Source src = Scan(fs::weakly_canonical(o.source));
  auto scriptGroups = GroupScripts(src.scripts);
  PackSummary summary;

  try {
    fs::path content = o.app / kContentDir;
    fs::create_directories(content);
    // Until the last step this build is not a finished one.
    RemoveIfPresent(content / "version.txt");
    BuildState state(o.app);

    std::map<std::string, Digests> listed;  // below StreamingAssets -> digests
    auto build = [&](const Output& out) {
      Digests d = state.Build(out, summary);
      std::string prefix = std::string(kContentDir) + "/";
      if (out.rel.rfind(prefix, 0) == 0) listed[out.rel.substr(prefix.size())] = d;
      return d;
    };

    if (!src.settingsText.empty()) build(TextOutput("settings.json", src.settingsText));
    for (auto& f : src.scripts) build(CopyOutput("Lua/" + f.rel, f));
    std::map<std::string, Digests> bundleDigests;
    for (auto& [k, files] : scriptGroups) {
      auto out = ScriptBundleOutput(k, files);
      bundleDigests[out.rel.substr(std::string(kContentDir).size() + 1)] = build(out);
    }
    for (auto& b : src.bundles) bundleDigests[b.file] = build(BundleOutput(b));
    for (auto& f : src.loose) build(CopyOutput(std::string(kContentDir) + "/" + f.rel, f));

    std::string manifest = ManifestJson(src, bundleDigests);
    Output manifestOut = TextOutput(std::string(kContentDir) + "/" + kManifestBundle, manifest);
    manifestOut.produce = [&manifest](const fs::path& path) {
      engine::AssetBundleBuilder builder;
      builder.Add(kManifestAsset, manifest, "manifest");
      builder.Write(path.string());
    };
    build(manifestOut);

    std::string versionText = "Version=" + o.version;
    // version.txt is listed (the data directory gets it from the server's list) but
    // written last.
    Output versionOut = TextOutput(std::string(kContentDir) + "/version.txt", versionText);
    auto versionTemp = content / "version.txt.listed";
    WriteFileAtomic(versionTemp, versionText);
    listed["version.txt"] = DigestFile(versionTemp);
    RemoveIfPresent(versionTemp);

    std::string filesText = FilesList(listed);
    std::string signature = key ? Sign(key.get(), filesText) : std::string();
    build(TextOutput(std::string(kContentDir) + "/files.txt", filesText));
    if (key) build(TextOutput(std::string(kContentDir) + "/files.txt.sig", signature));
    else RemoveIfPresent(content / "files.txt.sig");
    build(versionOut);
    listed.erase("files.txt");
    listed.erase("files.txt.sig");
    state.RemoveStale(summary);
    state.Save();

    if (!o.server.empty())
      WriteServerTree(o, PackageId(src), content, listed, filesText, signature, versionText, summary);
  } catch (const fs::filesystem_error& e) {
    throw PackError(e.what());
  } catch (const std::runtime_error& e) {
    if (dynamic_cast<const PackError*>(&e)) throw;
    throw PackError(e.what());
  }
  return summary;
}

}  // namespace pack
