/*
 * Decides whether a content path can be listed in files.txt and fetched by the update, giving the
 * reason as text, or an empty string when it can. The path is split at slashes and each step
 * checked on its own; the last step, the file name, must also pass a length and a suffix check.
 */
#include "engine/content/ContentNames.h"

#include "engine/base/AsciiText.h"
#include "engine/base/Utf8Sequence.h"

namespace engine::content {

std::string PathStepProblem(std::string_view step) {
  if (step.empty() || step == "." || step == "..") return "is an empty, \".\" or \"..\" step";
  // The explicit length 4 keeps the NUL in the set; a view built from the bare literal would end
  // before it.
  if (step.find_first_of(std::string_view("|\n\\\0", 4)) != std::string_view::npos)
    return "holds a character files.txt cannot carry (\"|\", a line feed, \"\\\" or NUL)";
  if (!engine::utf8::IsValid(step)) return "is not UTF-8";
  return {};
}

std::string ListedPathProblem(std::string_view path) {
  // The update trims these from a listed path before it checks it and from the local
  // path it saves the file as.
  if (engine::AsciiTrim(path).size() != path.size())
    return "it begins or ends with white space, which the update trims from the paths it reads";
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string_view step = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A leading, trailing or doubled slash is caught here: "a//b" yields the steps "a", "" and
    // "b", and the empty one is refused.
    if (std::string why = PathStepProblem(step); !why.empty()) return "\"" + std::string(step) + "\" " + why;
    if (slash == std::string_view::npos) {
      if (step.size() > engine::kMaxContentNameBytes)
        return "its file name is " + std::to_string(step.size()) + " bytes, more than the " +
               std::to_string(engine::kMaxContentNameBytes) + " the update can download";
      for (std::string_view suffix : {engine::kDownloadTemporarySuffix, engine::kResumableSuffix})
        if (step.size() >= suffix.size() && step.substr(step.size() - suffix.size()) == suffix)
          return "its file name ends in \"" + std::string(suffix) + "\", which the update keeps for partial downloads";
      return {};
    }
    start = slash + 1;
  }
}

}  // namespace engine::content
