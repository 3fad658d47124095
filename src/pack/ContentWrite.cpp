/*
 * Vets the output names of a pack, then writes the app folder's content and the lists that
 * describe it. WriteAppContent works in layers because each list needs digests of what came
 * before: the outputs, the manifest over the bundles, the file list over the content, then its
 * signature. CheckOutputNames touches no file and is not called from WriteAppContent, so the
 * caller has to run it beforehand.
 */
#include "pack/ContentWrite.h"

#include "engine/assets/AssetBundle.h"
#include "engine/base/AsciiText.h"
#include "engine/content/ContentNames.h"
#include "engine/content/FileList.h"
#include "engine/content/Manifest.h"
#include "engine/content/VersionFile.h"

namespace pack {

namespace content = engine::content;
using engine::AsciiLower;

namespace {

std::string ManifestJson(const Source& src, const std::map<std::string, Digests>& bundleDigests) {
  content::ManifestBundles bundles;
  // at() throws if a bundle of the source was not among the outputs built. The second loop adds
  // bundles that src does not name, without dependencies or variant.
  for (auto& b : src.bundles) bundles[b.file] = {bundleDigests.at(b.file).md5, b.dependencies, b.variant};
  for (auto& [file, d] : bundleDigests)
    if (!bundles.count(file)) bundles[file] = {d.md5, {}, {}};
  return content::WriteManifest(bundles);
}

std::string FilesList(const std::map<std::string, Digests>& files) {
  std::string text;
  // The map iterates in sorted path order, so equal content gives equal text and the list's
  // fingerprint matches again.
  for (auto& [rel, d] : files) text += content::FilesListLine(rel, d.md5, d.size, d.sha256);
  return text;
}

}  // namespace

void CheckOutputNames(const std::vector<Output>& outputs) {
  std::map<std::string, std::string> files, folders;  // lower-case name -> what makes it
  auto claim = [&](const std::string& rel, const std::string& from) {
    std::string key = AsciiLower(rel);
    if (auto it = files.find(key); it != files.end())
      throw PackError(from + " and " + it->second + " would both be written as " + rel +
                      " (names are compared ignoring case)");
    if (auto it = folders.find(key); it != folders.end())
      throw PackError(from + " would be written as " + rel + ", a folder " + it->second + " needs");
    // Parent folders are claimed too: "a/b/c.txt" takes "a" and "a/b". A later output "A" then
    // fails the folder check above, while an earlier "A" is found in this loop, so the order of
    // the outputs does not matter.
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
      if (std::string why = engine::content::ListedPathProblem(out.rel.substr(listed.size())); !why.empty())
        throw PackError(out.from + " cannot be listed for the update as " + out.rel + ": " + why);
    claim(out.rel, out.from);
    // Build writes to this name before it renames, so another output of that name would be
    // overwritten and moved away.
    claim(out.rel + kTemporarySuffix, "the temporary file of " + out.from);
  }
}

WrittenLists WriteAppContent(const fs::path& app, const Source& src, const std::vector<Output>& outputs,
                             const std::string& versionText, const ListSigner& signer, PackSummary& summary) {
  const std::string contentPrefix = std::string(kContentDir) + "/";
  fs::path contentDir = app / kContentDir;
  fs::create_directories(contentDir);
  BuildState state(app);
  WrittenLists lists;
  std::map<std::string, Digests> bundleDigests;  // bundle file -> digests
  auto build = [&](const Output& out) {
    Digests d = state.Build(out, summary);
    if (out.rel.rfind(contentPrefix, 0) == 0) lists.listed[out.rel.substr(contentPrefix.size())] = d;
    if (out.bundle) bundleDigests[out.rel.substr(contentPrefix.size())] = d;
  };
  for (auto& out : outputs) build(out);

  std::string manifest = ManifestJson(src, bundleDigests);
  Output manifestOut = TextOutput(contentPrefix + content::kManifestBundle, manifest);
  // TextOutput supplies the fingerprint of the JSON, but the file has to be an archive holding
  // that JSON as an entry, so produce is replaced.
  manifestOut.produce = [&manifest](const fs::path& path) {
    engine::AssetBundleBuilder builder;
    builder.Add(content::kManifestAsset, manifest, content::kManifestKind);
    builder.Write(path.string());
  };
  build(manifestOut);

  // version.txt is listed (the data directory gets it from the server's list) but
  // written last, after the build state.
  lists.listed[content::kVersionFileName] = DigestText(versionText);
  // The text is fixed before the list file is built, since a list cannot hold its own digest.
  lists.filesText = FilesList(lists.listed);
  lists.signature = signer.Sign(lists.filesText);
  build(TextOutput(contentPrefix + content::kFileListName, lists.filesText));
  // Without a key, a signature left by an earlier pack would not belong to the new list.
  if (signer.HasKey()) build(TextOutput(contentPrefix + content::kFileListSignatureName, lists.signature));
  else RemoveIfPresent(contentDir / content::kFileListSignatureName);
  // The build lambda entered both names into listed; taking them out makes the returned map match
  // filesText.
  lists.listed.erase(content::kFileListName);
  lists.listed.erase(content::kFileListSignatureName);
  // If an exception ends the pack before Save, the earlier record remains, and outputs whose
  // fingerprint changed are built again next time.
  state.RemoveStale(summary);
  state.Save();
  return lists;
}

}  // namespace pack
