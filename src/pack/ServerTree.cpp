/*
 * Mirrors the finished application content into the server folder, with a build state of its own
 * there. It has to run after the application folder is written, since it copies those files and
 * reuses their digests as fingerprints.
 */
#include "pack/ServerTree.h"

#include "engine/content/FileList.h"
#include "engine/content/UrlConfig.h"
#include "engine/content/VersionFile.h"

namespace pack {

namespace content = engine::content;

void WriteServerTree(const PackOptions& o, const std::string& packageId, const fs::path& appContent,
                     const WrittenLists& lists, PackSummary& summary) {
  fs::path contentDir = o.server / kServerPlatformFolder / kContentDir;
  fs::create_directories(contentDir);
  BuildState state(o.server);
  // CheckOptions has required an http prefix whenever a server folder is given, so baseUrl is not
  // empty here.
  std::string base = o.baseUrl.back() == '/' ? o.baseUrl : o.baseUrl + "/";
  std::string apk = o.apkUrl.empty() ? base + kServerPlatformFolder + packageId + ".apk" : o.apkUrl;
  state.Build(TextOutput(content::kUrlConfigName, content::WriteUrlConfig({packageId, base, apk})), summary);
  std::string prefix = std::string(kServerPlatformFolder) + kContentDir + "/";
  for (auto& [rel, d] : lists.listed) {
    // Copied here, it would mark the tree as finished too early.
    if (rel == content::kVersionFileName) continue;
    Output out;
    out.rel = prefix + rel;
    out.fingerprint = d.sha256;
    out.produce = [from = appContent / rel](const fs::path& path) { CopyRegularFile(from, path); };
    state.Build(out, summary);
  }
  // Both lists are written exactly as received, because the signature holds only for those bytes
  // of files.txt.
  state.Build(TextOutput(prefix + content::kFileListName, lists.filesText), summary);
  if (!lists.signature.empty()) state.Build(TextOutput(prefix + content::kFileListSignatureName, lists.signature), summary);
  state.RemoveStale(summary);
  state.Save();
}

}  // namespace pack
