#pragma once
// Percent-encoding of the parts of an address: every byte but the unreserved ones
// (letters, digits, "-", "_", ".", "~") becomes "%XX", so that names with spaces, "#",
// "?", "%", control characters or non-ASCII bytes reach the server as they are.
#include <string>
#include <string_view>

namespace engine {

// `keepSlash`: "/" stays as it is (a path of several segments, each encoded).
std::string PercentEncode(std::string_view text, bool keepSlash);

}  // namespace engine
