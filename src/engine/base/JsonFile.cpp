#include "engine/base/JsonFile.h"

#include <stdexcept>
#include <string>

#include "engine/base/RegularFile.h"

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
  std::string text;
  try {
    text = ReadRegularFile(file.string());
  } catch (const FileReadError& e) {
    throw fail(e.reason());
  }
  Json doc = Json::parse(text, nullptr, false);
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
