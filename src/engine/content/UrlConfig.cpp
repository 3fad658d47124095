/*
 * Writes a URL list with one entry and reads lists back through pugixml. ParseUrlConfig copies the
 * attribute values out of a document that lives only for the call and keeps repeated packages;
 * FindUrlEntry returns a pointer into the caller's vector, valid only until that vector changes.
 */
#include "engine/content/UrlConfig.h"

#include <sstream>

#include <pugixml.hpp>

namespace engine::content {

std::string WriteUrlConfig(const UrlEntry& entry) {
  pugi::xml_document doc;
  auto root = doc.append_child("UrlConfig");
  auto app = root.append_child("App");
  app.append_attribute("packageName") = entry.packageName.c_str();
  app.append_attribute("hotUpdateUrl") = entry.hotUpdateUrl.c_str();
  app.append_attribute("apkUrl") = entry.apkUrl.c_str();
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);  // children with nothing between them
  return out.str();
}

std::vector<UrlEntry> ParseUrlConfig(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed)
    throw FormatError("UrlConfig.xml is not well-formed XML: " + std::string(parsed.description()) +
                      " at offset " + std::to_string(parsed.offset));
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "UrlConfig")
    throw FormatError("UrlConfig.xml has no \"UrlConfig\" document element");
  std::vector<UrlEntry> entries;
  for (pugi::xml_node child : root.children()) {
    // The default parse options drop comments and white space between elements, so an indented
    // list passes.
    if (child.type() != pugi::node_element)
      throw FormatError("UrlConfig.xml has text or other non-element content inside \"UrlConfig\"");
    // The element's own name is not compared: an entry need not be called "App".
    pugi::xml_attribute name = child.attribute("packageName");
    if (!name)
      throw FormatError("UrlConfig.xml entry <" + Excerpt(child.name()) + "> has no \"packageName\"");
    pugi::xml_attribute hotUpdateUrl = child.attribute("hotUpdateUrl");
    pugi::xml_attribute apkUrl = child.attribute("apkUrl");
    // A missing attribute reads as an empty string; the last value tells it from one that is
    // present but empty.
    entries.push_back({name.value(), hotUpdateUrl.value(), apkUrl.value(), hotUpdateUrl && apkUrl});
  }
  return entries;
}

const UrlEntry* FindUrlEntry(const std::vector<UrlEntry>& entries, std::string_view packageName) {
  for (const UrlEntry& e : entries)
    if (e.packageName == packageName) return &e;
  return nullptr;
}

}  // namespace engine::content
