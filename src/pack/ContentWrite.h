#pragma once
// The packer's write job for the application folder: every output built through the
// build state, then the manifest bundle, files.txt and its signature, all in the
// formats of engine/content.
#include <map>
#include <string>
#include <vector>

#include "pack/BuildState.h"
#include "pack/ListSigning.h"

namespace pack {

// Refuses outputs that would land on one file (names compared ignoring case, as on a
// case-insensitive file system), on another output's temporary file, on a folder
// another output needs, or that the update could not list or download.
void CheckOutputNames(const std::vector<Output>& outputs);

// What the application folder's lists hold, for the server tree.
struct WrittenLists {
  std::map<std::string, Digests> listed;  // below StreamingAssets -> digests; version.txt in, the lists out
  std::string filesText;                  // files.txt
  std::string signature;                  // files.txt.sig; empty without a key
};

// Builds `outputs` below `app`, then the manifest bundle of `src`'s bundles, files.txt
// (listing version.txt as `versionText`) and with a key its signature, then saves the
// build state. version.txt itself is left to the caller, who writes it last.
WrittenLists WriteAppContent(const fs::path& app, const Source& src, const std::vector<Output>& outputs,
                             const std::string& versionText, const ListSigner& signer, PackSummary& summary);

}  // namespace pack
