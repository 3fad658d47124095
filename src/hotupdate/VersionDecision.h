#pragma once
// The version decision of the update flow: from the server's, the package's and the data
// directory's version files, which of the three outcomes follows and whether the data
// directory's content must be discarded first.
#include <optional>
#include <string>
#include <string_view>

#include "hotupdate/UpdateLists.h"

namespace GameHost::hotupdate {

enum class VersionOutcome {
  NewPackage,     // the application package is too old: the new-package box
  ContentUpdate,  // only content is behind: compare the file list and download
  Start,          // current (or ahead of the server): the finishing step
  Stop,           // the server's version has fewer than three numbers: the flow ends, no box
  Failed,         // a version file that cannot be read: treated as a failed request
};

struct VersionDecision {
  VersionOutcome outcome = VersionOutcome::Failed;
  bool deleteDataDirectory = false;  // delete it (everything in it) before going on
  std::string currentText;           // the chosen local version text ({0} of the new-package box)
  std::string serverText;            // the server's text with "Version=" removed ({1}; newVersion)
  std::string message;               // why, for Stop and Failed (names the file)
};

struct VersionInputs {
  std::string_view server;                 // body of the server's version.txt
  std::string_view package;                // the package's version.txt
  std::optional<std::string_view> data;    // the data directory's version.txt, when it exists
  bool dataDirectoryExists = false;
};

// A data-directory version file that cannot be read counts as absent: the content
// beside it is then judged by its digests, never taken for current by its version.
VersionDecision DecideVersion(const VersionInputs& in);

}  // namespace GameHost::hotupdate
