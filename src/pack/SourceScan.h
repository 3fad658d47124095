#pragma once
// The packer's first job: the content source folder read and checked whole before
// anything is written (names, links, readable regular files, bundle dependencies).
#include <cstdint>
#include <string>
#include <vector>

#include "pack/PackFiles.h"

namespace pack {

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

// Every source file, bundle and setting below `root`; throws PackError on a source
// the packer refuses.
Source Scan(const fs::path& root);

// The application's package identifier (settings.json "packageIdentifier").
std::string PackageId(const Source& src);

// Refuses an entry the host would not read from a bundle.
void CheckEntrySize(const std::string& what, uint64_t size, uint64_t limit);

}  // namespace pack
