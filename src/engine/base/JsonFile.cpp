#include "engine/base/JsonFile.h"

#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// Builds each element of the top-level array on its own and hands it over when complete.
class ArrayElements : public nlohmann::json_sax<Json> {
 public:
  explicit ArrayElements(const std::function<void(Json, size_t)>& each) : each_(each) {}
  bool notArray = false;

  bool null() override { return Put(nullptr); }
  bool boolean(bool v) override { return Put(v); }
  bool number_integer(number_integer_t v) override { return Put(v); }
  bool number_unsigned(number_unsigned_t v) override { return Put(v); }
  bool number_float(number_float_t v, const string_t&) override { return Put(v); }
  bool string(string_t& v) override { return Put(std::move(v)); }
  bool binary(binary_t& v) override { return Put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Places `v` in the innermost open container; the reference stays valid while that
  // container is open (only its last member is ever an open container).
  Json& Place(Json v) {
    Json& c = *open_.back();
    return c.is_array() ? c.emplace_back(std::move(v)) : (c[key_] = std::move(v));
  }
  bool Put(Json v) {
    if (!inArray_) return !(notArray = true);
    if (open_.empty()) {
      each_(std::move(v), index_++);
    } else {
      Place(std::move(v));
    }
    return true;
  }
  bool Open(Json v) {
    if (!inArray_) {
      if (!v.is_array()) return !(notArray = true);
      inArray_ = true;
      return true;
    }
    if (open_.empty()) {
      element_ = std::move(v);
      open_.push_back(&element_);
    } else {
      open_.push_back(&Place(std::move(v)));
    }
    return true;
  }
  bool Close() {
    if (open_.empty()) return true;  // the top-level array
    open_.pop_back();
    if (open_.empty()) each_(std::move(element_), index_++);
    return true;
  }

  const std::function<void(Json, size_t)>& each_;
  bool inArray_ = false;
  size_t index_ = 0;
  Json element_;
  std::vector<Json*> open_;
  std::string key_;
};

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
    ArrayElements elements(each);
    if (Json::sax_parse(in, &elements)) return true;
    if (elements.notArray) throw FileError{file, what}("must hold a JSON array");
    return false;
  });
}

}  // namespace engine
