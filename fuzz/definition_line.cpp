// The definition-line matcher against a backtracking search of the same three patterns
// (ECMAScript, ignoring case): the first byte picks the syntax, the rest is the line.
// Both must agree on whether the line matches and on every group. Lines are kept
// short: the backtracking search grows with the square of the length.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string_view>

#include "packet/DefinitionLine.h"

namespace {

using GameHost::LineSyntax;

const std::regex& Reference(LineSyntax syntax) {
  constexpr auto kFlags = std::regex::ECMAScript | std::regex::icase | std::regex_constants::__polynomial;
  static const std::regex defineLine(R"(encap:(\w*)[ ]+(\w*)=(.*))", kFlags);
  static const std::regex fieldLine(R"((\w*)[ ]+(\w*)\((\w*)\))", kFlags);
  static const std::regex interfaceLine(R"(void (\w*)\(([^\)]*)\))", kFlags);
  return syntax == LineSyntax::Define ? defineLine : syntax == LineSyntax::Field ? fieldLine : interfaceLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 513) return 0;
  const auto syntax = static_cast<LineSyntax>(data[0] % 3);
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto groups = GameHost::MatchDefinitionLine(syntax, line);
  std::match_results<std::string_view::const_iterator> m;
  const bool matched = std::regex_search(line.begin(), line.end(), m, Reference(syntax));
  if (matched != groups.has_value()) std::abort();
  if (!matched) return 0;
  for (size_t i = 1; i < m.size(); ++i) {
    const std::string_view expected(line.data() + (m[i].first - line.begin()), static_cast<size_t>(m[i].length()));
    const std::string_view got = (*groups)[i - 1];
    if (got.size() != expected.size() || (!got.empty() && got.data() != expected.data())) std::abort();
  }
  return 0;
}
