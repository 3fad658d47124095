#pragma once
// Letter case of ASCII text; other bytes (UTF-8 included) are kept as they are.
#include <string>
#include <string_view>

namespace engine {

std::string AsciiLower(std::string_view text);

}  // namespace engine
