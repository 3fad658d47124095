#pragma once
// The three line syntaxes scripts register packet definitions with, matched in time
// linear in the line:
//   Define     "encap:<word>[ ]+<name>=<members>"   groups: word, name, members
//   Field      "<type>[ ]+<name>(<index>)"            groups: type, name, index
//   Interface  "void <name>(<members>)"               groups: name, members
// The first match anywhere in the line counts; the keywords ignore case; words are
// ASCII letters, digits and '_'; a define's members end at a line break.
#include <array>
#include <optional>
#include <string_view>

namespace GameHost {

enum class LineSyntax { Define, Field, Interface };

// The groups of the first match, views into `line` (an Interface line fills two), or
// nothing when the line does not have the syntax.
using LineGroups = std::array<std::string_view, 3>;
std::optional<LineGroups> MatchDefinitionLine(LineSyntax syntax, std::string_view line);

}  // namespace GameHost
