/*
 * Splits a text at a separator.
 */
#include "util/StringUtil.h"

namespace GameHost {

std::optional<std::vector<std::string>> StringUtil::ExplodeString(std::string_view str, std::string_view sperator) {
  if (str.empty()) return std::nullopt;
  std::vector<std::string> pieces;
  if (sperator.empty()) {
    pieces.emplace_back(str);
    return pieces;
  }
  size_t start = 0;
  // "a;;b;" gives "a" and "b". A text of separators alone gives an empty list, not nullopt.
  while (start <= str.size()) {
    size_t end = str.find(sperator, start);
    if (end == std::string_view::npos) end = str.size();
    if (end > start) pieces.emplace_back(str.substr(start, end - start));
    start = end + sperator.size();
  }
  return pieces;
}

}  // namespace GameHost
