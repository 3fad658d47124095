#include "pack/Packer.h"

#include <vector>

#include "engine/content/FileList.h"
#include "engine/content/Manifest.h"
#include "engine/content/VersionFile.h"
#include "pack/BundleCompile.h"
#include "pack/ContentWrite.h"
#include "pack/ListSigning.h"
#include "pack/ServerTree.h"
#include "pack/SourceScan.h"

// The pack runs its jobs in order: the options and the whole source are checked (scan),
// the outputs are listed with their fingerprints (compile, build state) and their names
// checked, then the application folder is written with its lists (write, sign), the
// server tree after it, and version.txt last in both.

namespace pack {

namespace content = engine::content;

namespace {

void CheckOptions(const PackOptions& o) {
  std::error_code ec;
  if (!fs::is_directory(o.source, ec)) throw PackError("source folder " + o.source.string() + " does not exist");
  if (!content::IsVersion(o.version))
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

// Removes an earlier build's version.txt; one that stays would mark an unfinished
// build as finished.
void RemoveVersionFile(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) throw PackError("cannot remove " + path.string() + ": " + ec.message());
}

PackSummary PackChecked(const PackOptions& o) {
  CheckOptions(o);
  ListSigner signer(o.signKey);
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
    for (const char* rel : {content::kManifestBundle, content::kFileListName, content::kFileListSignatureName,
                            content::kVersionFileName})
      all.push_back(TextOutput(contentPrefix + rel, {}));
    all.insert(all.end(), outputs.begin(), outputs.end());
    CheckOutputNames(all);
  }

  PackSummary summary;
  fs::path appContent = o.app / kContentDir;
  std::vector<fs::path> versionFiles = {appContent / content::kVersionFileName};
  if (!o.server.empty())
    versionFiles.push_back(o.server / kServerPlatformFolder / kContentDir / content::kVersionFileName);
  // Until the last step neither tree is a finished build, and a failure leaves both so.
  for (auto& v : versionFiles) RemoveVersionFile(v);
  try {
    const std::string versionText = content::VersionFileText(o.version);
    WrittenLists lists = WriteAppContent(o.app, src, outputs, versionText, signer, summary);
    if (!o.server.empty()) WriteServerTree(o, PackageId(src), appContent, lists, summary);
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
