#include "hotupdate/UpdateLists.h"

#include <charconv>
#include <limits>

#include <pugixml.hpp>

namespace GameHost::hotupdate {

namespace {


// A signed decimal with optional surrounding white space; nothing else.
template <class T>
std::optional<T> ParseDecimal(std::string_view s) {
  s = engine::AsciiTrim(s);
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Calls fn(lineNumber, line) for every non-empty line.
template <class F>
void ForEachLine(std::string_view body, F&& fn) {
  int number = 0;
  size_t start = 0;
  while (start <= body.size()) {
    size_t at = body.find('\n', start);
    std::string_view line = body.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    ++number;
    if (!line.empty()) fn(number, line);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
}

// `hex` digits 0-9, a-f or A-F, exactly `digits` of them.
bool IsHexDigest(std::string_view hex, size_t digits) {
  if (hex.size() != digits) return false;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// A short, printable excerpt of outside text for an error message.
std::string Excerpt(std::string_view s) {
  constexpr size_t kMax = 40;
  std::string out;
  for (char c : s.substr(0, kMax)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (s.size() > kMax) out += "...";
  return out;
}

}  // namespace

// ---- UrlConfig.xml ----

std::vector<UrlEntry> ParseUrlConfig(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed)
    throw UpdateInputError("UrlConfig.xml is not well-formed XML: " + std::string(parsed.description()) +
                           " at offset " + std::to_string(parsed.offset));
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "UrlConfig")
    throw UpdateInputError("UrlConfig.xml has no \"UrlConfig\" document element");
  std::vector<UrlEntry> entries;
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element)
      throw UpdateInputError("UrlConfig.xml has text or other non-element content inside \"UrlConfig\"");
    pugi::xml_attribute name = child.attribute("packageName");
    if (!name)
      throw UpdateInputError("UrlConfig.xml entry <" + Excerpt(child.name()) + "> has no \"packageName\"");
    pugi::xml_attribute hotUpdateUrl = child.attribute("hotUpdateUrl");
    pugi::xml_attribute apkUrl = child.attribute("apkUrl");
    entries.push_back({name.value(), hotUpdateUrl.value(), apkUrl.value(), hotUpdateUrl && apkUrl});
  }
  return entries;
}

const UrlEntry* FindUrlEntry(const std::vector<UrlEntry>& entries, std::string_view packageName) {
  for (const UrlEntry& e : entries)
    if (e.packageName == packageName) return &e;
  return nullptr;
}

std::vector<const UrlEntry*> ApplyUrlConfig(const std::vector<UrlEntry>& entries, std::string_view packageName,
                                            UrlList& list) {
  std::vector<const UrlEntry*> used;
  auto apply = [&](const UrlEntry* e) {
    if (!e) return;
    if (!e->hasBothAddresses)
      throw UpdateInputError("UrlConfig.xml entry \"" + Excerpt(e->packageName) +
                             "\" lacks \"hotUpdateUrl\" or \"apkUrl\"");
    list.hotUpdateUrl = e->hotUpdateUrl;
    list.apkUrl = e->apkUrl;
    used.push_back(e);
  };
  apply(FindUrlEntry(entries, packageName));
  if (list.hotUpdateUrl.empty() || list.apkUrl.empty()) apply(FindUrlEntry(entries, "publish"));
  return used;
}

// ---- version.txt ----

VersionRead ReadVersionText(std::string_view body, std::string_view fileName) {
  constexpr std::string_view kWord = "Version=";
  std::string text;
  text.reserve(body.size());
  for (size_t i = 0; i < body.size();) {
    if (body.substr(i, kWord.size()) == kWord) {
      i += kWord.size();
    } else {
      text += body[i++];
    }
  }
  // Editors end the file with a line feed; it must not reach addresses or AppConst.Version.
  text = std::string(engine::AsciiTrim(text));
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
  out.version = ContentVersion{std::move(text), *app, *content};
  return out;
}

// ---- files.txt ----

std::string UnsafePathReason(std::string_view path) {
  path = engine::AsciiTrim(path);
  if (path.empty()) return "empty path";
  if (path.find('\0') != std::string_view::npos) return "NUL byte in path";
  if (path.front() == '/') return "absolute path";
  for (std::string_view step : Split(path, '/'))
    if (step == "..") return "\"..\" step in path";
  return {};
}

FileList ReadServerFileList(std::string_view body, std::string_view fileName) {
  FileList list;
  ForEachLine(body, [&](int number, std::string_view line) {
    auto fail = [&](const std::string& why) {
      throw UpdateInputError(std::string(fileName) + " line " + std::to_string(number) + ": " + why);
    };
    auto fields = Split(line, '|');
    if (fields.size() < 3) fail("fewer than three fields in \"" + Excerpt(line) + "\"");
    auto size = ParseDecimal<int64_t>(fields[2]);
    if (!size || *size < 0) fail("size \"" + Excerpt(fields[2]) + "\" is not a byte count");
    // The digests name files (the resume file carries the MD5): only hexadecimal digits.
    if (!IsHexDigest(engine::AsciiTrim(fields[1]), 32)) fail("MD5 \"" + Excerpt(fields[1]) + "\" is not 32 hexadecimal digits");
    const std::string_view sha256 = fields.size() > 3 ? engine::AsciiTrim(fields[3]) : std::string_view();
    if (!sha256.empty() && !IsHexDigest(sha256, 64))
      fail("SHA-256 \"" + Excerpt(fields[3]) + "\" is not 64 hexadecimal digits");
    std::string reason = UnsafePathReason(fields[0]);
    if (!reason.empty()) {
      list.skipped.push_back({number, std::string(fields[0]), std::move(reason)});
      return;
    }
    ListedFile f;
    f.path = fields[0];
    f.md5 = fields[1];
    f.size = *size;
    f.sha256 = sha256;
    f.line = number;
    list.files.push_back(std::move(f));
  });
  return list;
}

PackageDigests ReadPackageFileList(std::string_view body) {
  PackageDigests digests;
  ForEachLine(body, [&](int, std::string_view line) {
    auto fields = Split(line, '|');
    if (fields.size() < 2) return;
    digests.emplace(std::string(fields[0]), std::string(fields[1]));
  });
  return digests;
}

}  // namespace GameHost::hotupdate
