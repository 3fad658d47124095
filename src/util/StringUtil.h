#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace GameHost {

class StringUtil {
 public:
  // The pieces of `str` between occurrences of `sperator`, empty pieces dropped and the
  // others unchanged (not trimmed). An empty `str` gives nullopt, not an empty list; an
  // empty separator leaves `str` whole.
  static std::optional<std::vector<std::string>> ExplodeString(std::string_view str,
                                                               std::string_view sperator = ";");
};

}  // namespace GameHost
