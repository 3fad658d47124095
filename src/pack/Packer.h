#pragma once
// The content packer: turns a content source folder into the installed application
// folder and, optionally, the package server's tree. See README "Content source".
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

namespace pack {

struct PackOptions {
  std::filesystem::path source;
  std::string version;                // X.Y.Z (three or more decimal numbers)
  std::filesystem::path app;          // installed application folder
  std::filesystem::path server;       // package server tree; empty: none
  std::string baseUrl;                // package server base address (with --server)
  std::filesystem::path signKey;      // Ed25519 private key (PEM); empty: no signature
  std::string apkUrl;                 // empty: baseUrl + "android/" + package id + ".apk"
};

// A refusal or failure of the pack, with a message for the user.
class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PackSummary {
  int written = 0;  // output files (re)built
  int reused = 0;   // output files an earlier pack left current
  int removed = 0;  // outputs of an earlier pack whose source is gone
};

// Validates the whole source before anything is written. Throws PackError. While a
// pack runs (and after one that failed), the output has no version.txt, so it is
// never taken for a finished build.
PackSummary Pack(const PackOptions& options);

}  // namespace pack
