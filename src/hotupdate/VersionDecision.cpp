/*
 * Compares versions by app number, then content number, and turns the gap to the server's version
 * into an outcome. The server's text is parsed first, then the package's, and a failure in either
 * ends the decision. The data directory's version counts when it is readable and the package is
 * not newer.
 */
#include "hotupdate/VersionDecision.h"

namespace GameHost::hotupdate {

namespace {
bool Newer(const ContentVersion& a, const ContentVersion& b) {
  return a.appNumber > b.appNumber || (a.appNumber == b.appNumber && a.contentNumber > b.contentNumber);
}
}  // namespace

VersionDecision DecideVersion(const VersionInputs& in) {
  // The early returns below rely on the default outcome, Failed.
  VersionDecision d;
  VersionRead server = ReadVersionText(in.server, "server version.txt");
  if (server.fault == VersionFault::TooFewParts) {
    d.outcome = VersionOutcome::Stop;
    d.message = server.message;
    return d;
  }
  if (!server.version) {
    d.message = server.message;
    return d;
  }
  const ContentVersion& r = *server.version;
  d.serverText = r.text;

  VersionRead package = ReadVersionText(in.package, "package version.txt");
  if (!package.version) {
    d.message = package.message;
    return d;
  }
  const ContentVersion& p = *package.version;

  std::optional<ContentVersion> local;
  if (in.data) local = ReadVersionText(*in.data, "data directory version.txt").version;

  ContentVersion c = p;
  if (local) {
    // Package 3/0 against data 2/9 discards the directory and continues from 3/0; on equal numbers
    // the data directory's version is used.
    if (Newer(p, *local)) {
      d.deleteDataDirectory = true;  // content downloaded for an older application
    } else {
      c = *local;
    }
  } else if (p.appNumber == r.appNumber && p.contentNumber == r.contentNumber) {
    // The outcome here is Start, with no file comparison to sort out leftover content, so it has
    // to go.
    d.deleteDataDirectory = in.dataDirectoryExists || in.data.has_value();
  }
  d.currentText = c.text;

  if (c.appNumber < r.appNumber)
    d.outcome = VersionOutcome::NewPackage;
  else if (c.appNumber == r.appNumber && c.contentNumber < r.contentNumber)
    d.outcome = VersionOutcome::ContentUpdate;
  else
    d.outcome = VersionOutcome::Start;
  return d;
}

}  // namespace GameHost::hotupdate
