/*
 * Checks, writes and reads the dotted version text. The reader reports a bad version through a
 * fault and a message instead of throwing. It does not call IsVersion, which is stricter: "1.2.3"
 * suits both, "x.2.3" only the reader.
 */
#include "engine/content/VersionFile.h"

#include <algorithm>

#include "engine/content/FormatText.h"

namespace engine::content {

namespace {
constexpr std::string_view kWord = "Version=";
}  // namespace

bool IsVersion(std::string_view text) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Nine digits reach at most 999999999, which fits a signed 32-bit number. The empty test
    // refuses "1..3" and a final dot.
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    ++parts;
    if (dot == std::string_view::npos) return parts >= 3;
    start = dot + 1;
  }
}

std::string VersionFileText(std::string_view version) {
  return std::string(kWord) + std::string(version);
}

VersionRead ReadVersionText(std::string_view body, std::string_view fileName) {
  std::string text;
  text.reserve(body.size());
  for (size_t i = 0; i < body.size();) {
    // The word is dropped wherever it occurs and is not required: "Version=1.4.27" and "1.4.27"
    // read the same.
    if (body.substr(i, kWord.size()) == kWord) {
      i += kWord.size();
    } else {
      text += body[i++];
    }
  }
  // Editors end the file with a line feed; it must not reach addresses or AppConst.Version.
  text = std::string(AsciiTrim(text));
  VersionRead out;
  auto parts = Split(text, '.');
  if (parts.size() < 3) {
    out.fault = VersionFault::TooFewParts;
    out.message = std::string(fileName) + ": version \"" + Excerpt(text) + "\" has fewer than three numbers";
    return out;
  }
  auto app = ParseDecimal<int32_t>(parts[1]);
  auto content = ParseDecimal<int32_t>(parts[2]);
  if (!app || !content) {
    out.fault = VersionFault::NotANumber;
    out.message = std::string(fileName) + ": version \"" + Excerpt(text) + "\" is not made of 32-bit numbers";
    return out;
  }
  // The parts are views into text, so both numbers must be parsed before it is moved away.
  out.version = ContentVersion{std::move(text), *app, *content};
  return out;
}

}  // namespace engine::content
