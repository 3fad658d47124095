/*
 * Decides for each output whether the file on disk can stay, rebuilds it if not, and remembers the
 * result for the next pack. The record loaded at construction stays in old_, while Build fills
 * new_ with reused and rewritten outputs alike. RemoveStale compares the two, so it has to come
 * after the last Build, and Save then replaces the record with new_.
 */
#include "pack/BuildState.h"

#include "pack/SourceCompilers.h"

using nlohmann::json;

namespace pack {

namespace {
constexpr const char* kStateFile = ".pack-state.json";
}  // namespace

std::string Fingerprint(std::string_view kind, const std::vector<SourceFile>& files, std::string_view extra) {
  std::string text(kind);
  text += '\n';
  for (auto& f : files) {
    const auto& compiler = SourceCompilers::ForFile(f.rel);
    // Size and time stand in for the content, so no source is read here. The compiler's version is
    // part of the line, so raising it rebuilds the outputs although the sources are untouched.
    text += f.rel + '|' + std::to_string(f.size) + '|' + std::to_string(f.mtime) + '|' + compiler.kind + '|' +
            std::to_string(compiler.version) + '\n';
  }
  text += extra;
  return engine::Sha256Hex(text);
}

Output CopyOutput(std::string rel, const SourceFile& f, std::string from) {
  Output out;
  out.rel = std::move(rel);
  out.fingerprint = Fingerprint("copy", {f});
  // Holds a reference to the caller's SourceFile, which must outlive the Output.
  out.produce = [&f](const fs::path& path) { CopyRegularFile(f.path, path); };
  out.from = std::move(from);
  return out;
}

Output TextOutput(std::string rel, std::string text) {
  Output out;
  // Built before rel is moved from, just as the hash is taken before text moves into the lambda.
  out.from = "the packer's " + rel;
  out.rel = std::move(rel);
  out.fingerprint = engine::Sha256Hex(text);
  out.produce = [text = std::move(text)](const fs::path& path) { WriteFileAtomic(path, text); };
  return out;
}

BuildState::BuildState(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  if (!fs::exists(root_ / kStateFile, ec)) return;
  // Parsing without exceptions turns a damaged record into a discarded value; old_ then stays
  // empty and every output is built anew.
  auto doc = json::parse(ReadFile(root_ / kStateFile), nullptr, false);
  if (!doc.is_discarded() && doc.is_object() && doc.contains("outputs") && doc["outputs"].is_object())
    old_ = doc["outputs"];
}

Digests BuildState::Build(const Output& out, PackSummary& summary) {
  fs::path path = root_ / out.rel;
  if (auto d = Reusable(out, path)) {
    ++summary.reused;
    // Carried into new_ as well, or RemoveStale would delete the file just kept.
    Record(out, path, *d);
    return *d;
  }
  fs::create_directories(path.parent_path());
  // The temporary file sits beside the target, so a failed produce leaves the earlier file in
  // place.
  fs::path temp = path;
  temp += kTemporarySuffix;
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

void BuildState::RemoveStale(PackSummary& summary) {
  for (auto& [rel, entry] : old_.items()) {
    if (new_.contains(rel) || !IsPlainRelative(rel)) continue;
    std::error_code ec;
    if (fs::remove(root_ / rel, ec)) ++summary.removed;
  }
}

void BuildState::Save() const { WriteFileAtomic(root_ / kStateFile, json{{"outputs", new_}}.dump(1)); }

std::optional<Digests> BuildState::Reusable(const Output& out, const fs::path& path) const {
  if (!old_.contains(out.rel)) return std::nullopt;
  const json& e = old_[out.rel];
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  auto mtime = fs::last_write_time(path, ec).time_since_epoch().count();
  if (ec || e.value("fingerprint", "") != out.fingerprint || e.value("size", uint64_t{0}) != size ||
      e.value("mtime", int64_t{0}) != static_cast<int64_t>(mtime))
    return std::nullopt;
  // The digests come from the record, which spares hashing a kept file again.
  return Digests{e.value("md5", ""), e.value("sha256", ""), size};
}

void BuildState::Record(const Output& out, const fs::path& path, const Digests& d) {
  new_[out.rel] = {{"fingerprint", out.fingerprint},
                   {"md5", d.md5},
                   {"sha256", d.sha256},
                   {"size", d.size},
                   {"mtime", static_cast<int64_t>(fs::last_write_time(path).time_since_epoch().count())}};
}

}  // namespace pack
