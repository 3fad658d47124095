#include "pack/SourceCompilers.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace pack {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Object templates, scenes and manifests are JSON: checked here so a broken source
// fails the pack instead of the game. The bytes are kept as written.
std::string CheckJson(std::string_view bytes, const std::string& path) {
  auto doc = nlohmann::json::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error(path + ": not a JSON object");
  return std::string(bytes);
}

std::map<std::string, SourceCompiler>& Table() {
  static std::map<std::string, SourceCompiler> table = [] {
    std::map<std::string, SourceCompiler> t;
    struct Row {
      const char* extension;
      const char* kind;
      bool json;
    };
    const Row rows[] = {
        {".txt", "text", false},      {".lua", "text", false},           {".json", "text", false},
        {".bytes", "bytes", false},   {".prefab", "prefab", true},       {".scene", "scene", true},
        {".tile", "tile", true},      {".shader", "shader", false},      {".controller", "animator", false},
        {".overridecontroller", "animatoroverride", false},              {".png", "texture", false},
        {".jpg", "texture", false},   {".ogg", "audio", false},          {".wav", "audio", false},
        {".mp4", "video", false},     {".shadervariants", "shadervariants", true},
    };
    for (const Row& r : rows) {
      SourceCompiler c{r.extension, r.kind, nullptr};
      if (r.json) c.compile = CheckJson;
      t.emplace(r.extension, std::move(c));
    }
    return t;
  }();
  return table;
}

std::mutex g_mutex;

}  // namespace

const SourceCompiler& SourceCompilers::ForFile(std::string_view fileName) {
  static const SourceCompiler plain{"", "text", nullptr};
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return plain;
  std::lock_guard lock(g_mutex);
  auto& table = Table();
  auto it = table.find(Lower(fileName.substr(dot)));
  return it == table.end() ? plain : it->second;
}

void SourceCompilers::Register(SourceCompiler compiler) {
  compiler.extension = Lower(compiler.extension);
  std::lock_guard lock(g_mutex);
  Table()[compiler.extension] = std::move(compiler);
}

}  // namespace pack
