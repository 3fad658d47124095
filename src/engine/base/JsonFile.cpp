#include "engine/base/JsonFile.h"

#include <istream>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

using Json = nlohmann::json;

struct FileError {
  const std::filesystem::path& file;
  std::string_view what;
  std::runtime_error operator()(std::string_view reason) const {
    return std::runtime_error(std::string(what) + " " + file.string() + ": " + std::string(reason));
  }
};

// Opens the file for a parser; `parse` gets the stream and returns false on text that is
// not JSON. Read failures and the size limit become the file's one-line error.
template <class Parse>
void ParseFile(const std::filesystem::path& file, std::string_view what, size_t limit, Parse parse) {
  const FileError fail{file, what};
  std::error_code ec;
  // A folder opens as a stream on Linux and only fails when read.
  if (std::filesystem::is_directory(file, ec)) throw fail("is a folder, not a file");
  try {
    RegularFileBuffer buffer(file.string(), limit);
    std::istream in(&buffer);
    if (!parse(in)) throw fail("is not valid JSON");
  } catch (const FileReadError& e) {
    throw fail(e.reason());
  }
}

template <class Document>
Document ReadDocument(const std::filesystem::path& file, std::string_view what, size_t limit) {
  Document doc;
  ParseFile(file, what, limit, [&](std::istream& in) {
    doc = Document::parse(in, nullptr, false);
    return !doc.is_discarded();
  });
  return doc;
}

}  // namespace

nlohmann::json ReadJsonFile(const std::filesystem::path& file, std::string_view what, size_t limit) {
  return ReadDocument<nlohmann::json>(file, what, limit);
}

nlohmann::ordered_json ReadOrderedJsonFile(const std::filesystem::path& file, std::string_view what, size_t limit) {
  return ReadDocument<nlohmann::ordered_json>(file, what, limit);
}

void ReadJsonArrayFile(const std::filesystem::path& file, std::string_view what, size_t limit,
                       const std::function<void(nlohmann::json element, size_t index)>& each) {
  ParseFile(file, what, limit, [&](std::istream& in) {
    // Each element of the top-level array is handed over when it is complete and then
    // dropped from the document, so only one element is ever held.
    using Event = Json::parse_event_t;
    bool notArray = false;
    size_t index = 0;
    const Json rest = Json::parse(
        in,
        [&](int depth, Event event, Json& parsed) {
          if (depth == 0 && event != Event::array_start && event != Event::array_end) notArray = true;
          if (depth != 1 || notArray) return !notArray;
          if (event != Event::value && event != Event::object_end && event != Event::array_end) return true;
          each(std::move(parsed), index++);
          return false;
        },
        false);
    if (notArray) throw FileError{file, what}("must hold a JSON array");
    return !rest.is_discarded();
  });
}

}  // namespace engine
