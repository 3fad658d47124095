#include "engine/base/JsonFile.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

template <class Json>
Json ReadJson(const std::filesystem::path& file, std::string_view what) {
  auto fail = [&](std::string_view reason) {
    return std::runtime_error(std::string(what) + " " + file.string() + ": " + std::string(reason));
  };
  std::error_code ec;
  // A folder opens as a stream on Linux and only fails when read.
  if (std::filesystem::is_directory(file, ec)) throw fail("is a folder, not a file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw fail("cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw fail("cannot be read");
  Json doc = Json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) throw fail("is not valid JSON");
  return doc;
}

}  // namespace

nlohmann::json ReadJsonFile(const std::filesystem::path& file, std::string_view what) {
  return ReadJson<nlohmann::json>(file, what);
}

nlohmann::ordered_json ReadOrderedJsonFile(const std::filesystem::path& file, std::string_view what) {
  return ReadJson<nlohmann::ordered_json>(file, what);
}

}  // namespace engine
