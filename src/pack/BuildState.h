#pragma once
// The packer's incremental build: every output with a fingerprint of what it is made
// from, and the record (OUT/.pack-state.json) of what an earlier pack made, so an
// unchanged output is kept rather than rebuilt and an output whose source is gone is
// removed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pack/PackFiles.h"
#include "pack/Packer.h"
#include "pack/SourceScan.h"

namespace pack {

// One output file: its place below the output folder, a fingerprint of everything it
// is made from, and how to make it.
struct Output {
  std::string rel;
  std::string fingerprint;
  std::function<void(const fs::path&)> produce;  // writes the file at the given path
  std::string from;     // what it is made from, for messages: "files/a.txt", "bundles/hero/"
  bool bundle = false;  // named in the manifest
};

// A fingerprint of source files: their names, sizes, times and compilers, and `extra`.
std::string Fingerprint(std::string_view kind, const std::vector<SourceFile>& files, std::string_view extra = {});

// A copy of a source file at `rel`.
Output CopyOutput(std::string rel, const SourceFile& f, std::string from);
// A file at `rel` holding `text`.
Output TextOutput(std::string rel, std::string text);

// Remembers what each output was made from, so an unchanged source is not rebuilt.
class BuildState {
 public:
  explicit BuildState(fs::path root);

  // Makes `out` unless the earlier build made it from the same sources and the file
  // is still the one it wrote; returns its digests.
  Digests Build(const Output& out, PackSummary& summary);

  // Removes outputs of the earlier build that this build did not make.
  void RemoveStale(PackSummary& summary);

  void Save() const;

 private:
  std::optional<Digests> Reusable(const Output& out, const fs::path& path) const;
  void Record(const Output& out, const fs::path& path, const Digests& d);

  fs::path root_;
  nlohmann::json old_ = nlohmann::json::object();
  nlohmann::json new_ = nlohmann::json::object();
};

}  // namespace pack
