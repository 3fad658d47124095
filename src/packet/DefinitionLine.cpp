#include "packet/DefinitionLine.h"

#include <re2/re2.h>

namespace GameHost {

namespace {

// RE2 rather than a backtracking matcher: a long line of near-misses from a careless
// or hostile script must not stall the game thread. Bytes are taken as Latin-1 so
// that any byte sequence is a line.
RE2::Options LineOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_case_sensitive(false);
  return options;
}

const RE2& Pattern(LineSyntax syntax) {
  static const RE2 defineLine(R"(encap:(\w*)[ ]+(\w*)=([^\n\r]*))", LineOptions());
  static const RE2 fieldLine(R"((\w*)[ ]+(\w*)\((\w*)\))", LineOptions());
  static const RE2 interfaceLine(R"(void (\w*)\(([^)]*)\))", LineOptions());
  switch (syntax) {
    case LineSyntax::Define: return defineLine;
    case LineSyntax::Field: return fieldLine;
    case LineSyntax::Interface: break;
  }
  return interfaceLine;
}

}  // namespace

std::optional<LineGroups> MatchDefinitionLine(LineSyntax syntax, std::string_view line) {
  const RE2& re = Pattern(syntax);
  std::array<re2::StringPiece, 4> found;  // the whole match, then the groups
  const int count = 1 + re.NumberOfCapturingGroups();
  if (!re.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED, found.data(), count))
    return std::nullopt;
  LineGroups groups;
  for (int i = 1; i < count; ++i) groups[static_cast<size_t>(i - 1)] = std::string_view(found[i].data(), found[i].size());
  return groups;
}

}  // namespace GameHost
