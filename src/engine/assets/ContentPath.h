#pragma once
// Addresses of content for the engine's file reading and HTTP request. Besides plain
// paths these are accepted:
//   "file://" + path                          a local file ("file:///abs" and
//                                             "file:////abs" both name "/abs")
//   "jar:file://" + package + "!/assets/" + relative path
//                                             a file of the package content on Android;
//                                             the package file is the installed
//                                             application (Application::dataPath()), and
//                                             its assets are the package content directory
//                                             (Application::streamingAssetsPath()).
#include <string>
#include <string_view>

namespace engine {

class ContentPath {
 public:
  // "jar:file://" + Application::dataPath() + "!/assets/": the package content root as
  // an Android content address.
  static std::string PackageAssetsAddress();
  static bool IsPackageAddress(std::string_view address);
  // The local file an address names. Throws std::invalid_argument for a package address
  // of another package, or one whose relative path leaves the content directory.
  static std::string ToFilePath(std::string_view address);
  // The whole file at `address`; throws std::invalid_argument for a refused address and
  // std::runtime_error with the cause when the file cannot be read.
  static std::string ReadAll(std::string_view address);
};

}  // namespace engine
