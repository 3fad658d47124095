#pragma once
// The packer's server tree job (--server): the package server's URL list and, below
// android/StreamingAssets/, the same content files and lists as the application folder.
#include <string>

#include "pack/ContentWrite.h"

namespace pack {

inline constexpr const char* kServerPlatformFolder = "android/";

// Writes UrlConfig.xml, the listed content files (copied from `appContent`) and the
// lists; the caller writes version.txt last.
void WriteServerTree(const PackOptions& o, const std::string& packageId, const fs::path& appContent,
                     const WrittenLists& lists, PackSummary& summary);

}  // namespace pack
