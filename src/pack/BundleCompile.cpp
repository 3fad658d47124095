/*
 * Describes bundles as Outputs without making them: names and fingerprints are settled at once,
 * while reading, compiling and archiving wait in produce, which BuildState skips for an unchanged
 * file. Scripts take two steps, GroupScripts to sort them into bundles and ScriptBundleOutput for
 * each group. The Outputs refer to the caller's Bundle or script list, which must outlive them.
 */
#include "pack/BundleCompile.h"

#include <algorithm>

#include "engine/assets/AssetBundle.h"
#include "engine/base/AsciiText.h"
#include "pack/SourceCompilers.h"

namespace pack {

using engine::AsciiLower;

namespace {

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
    // The limit is clamped before the cast, since a 32-bit size_t would turn 4294967296 into 0.
    compiled = compiler.compile(ReadFile(f.path, static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX))), f.path.string());
  } catch (const std::exception& e) {
    throw PackError(std::string("cannot compile ") + e.what());
  }
  // A small source can compile to something larger, so the result is measured too. Outside the
  // try, its error is not reported as a compile failure.
  CheckEntrySize("compiled " + f.path.string(), compiled.size(), limit);
  builder.Add(name, std::move(compiled), compiler.kind);
}

}  // namespace

Output BundleOutput(const Bundle& b, uint64_t limit) {
  Output out;
  out.rel = std::string(kContentDir) + "/" + b.file;
  // The settings text is included, so a change to it alone rebuilds the bundle.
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
      // Folders "a_b" and "a/b" both give "lua_a_b"; their scripts share that bundle and stay
      // apart by the full path in the entry name.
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
  // front() needs a non-empty list, which GroupScripts ensures by creating a group with its first
  // script.
  auto folder = fs::path(files.front().rel).parent_path().generic_string();
  out.from = "the scripts in Lua/" + (folder.empty() ? "" : folder + "/");
  out.bundle = true;
  return out;
}

}  // namespace pack
