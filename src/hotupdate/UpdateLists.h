#pragma once
// The package server's lists as the update flow reads them. The formats themselves
// (files.txt, version.txt, UrlConfig.xml) live in engine/content, shared with the
// packer that writes them; their names are brought in here for the flow's code. This
// header adds the flow's own choice of URL list entry.
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/FileList.h"
#include "engine/content/UrlConfig.h"
#include "engine/content/VersionFile.h"

namespace GameHost::hotupdate {

using UpdateInputError = engine::content::FormatError;

using engine::content::kMaxSignatureBytes;
using engine::content::kMaxUrlConfigBytes;
using engine::content::kMaxVersionFileBytes;

using engine::content::FindUrlEntry;
using engine::content::ParseUrlConfig;
using engine::content::UrlEntry;

using engine::content::ContentVersion;
using engine::content::ReadVersionText;
using engine::content::VersionFault;
using engine::content::VersionRead;

using engine::content::FileList;
using engine::content::ListedFile;
using engine::content::PackageDigests;
using engine::content::ReadPackageFileList;
using engine::content::ReadServerFileList;
using engine::content::UnsafePathReason;

// The addresses the update flow keeps for the process.
struct UrlList {
  std::string hotUpdateUrl;
  std::string apkUrl;
};

// Updates `list` from the entries: the application's own entry first; when after that
// either address is still empty, the first "publish" entry. An entry that is used must
// carry both "hotUpdateUrl" and "apkUrl" attributes (raises otherwise). Returns the
// entries used, in the order they were applied (for the flow's log lines).
std::vector<const UrlEntry*> ApplyUrlConfig(const std::vector<UrlEntry>& entries, std::string_view packageName,
                                            UrlList& list);

}  // namespace GameHost::hotupdate
