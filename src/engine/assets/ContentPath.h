#pragma once
// Where an application's content lives (the writable data directory for downloaded
// content, the package content directory for shipped content; a file in the data
// directory wins over the packaged copy), and the addresses of content for the
// engine's file reading and HTTP request. Besides plain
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
  // The manifest bundle: the one bundle whose file name keeps its letter case.
  static constexpr std::string_view kManifestBundle = "StreamingAssets";

  // The writable data directory of the application `appName`:
  // Application::persistentDataPath() + "/" + the name in lower case + "/".
  static std::string DataDirectory(std::string_view appName);
  // Application::streamingAssetsPath() + "/".
  static std::string PackageDirectory();
  // The package content root for file reading and HTTP requests: on Android
  // PackageAssetsAddress(), elsewhere PackageDirectory().
  static std::string PackageRoot();
  // A "file:" address of the content root: on a mobile platform "file:///" +
  // DataDirectory(appName), elsewhere "file://" + PackageDirectory().
  static std::string FileRoot(std::string_view appName);
  // The file of a bundle, its name lower-cased (except kManifestBundle): from the data
  // directory when the file is there, else from the package content directory.
  static std::string BundleFile(std::string_view appName, std::string_view bundleName);
  // The address of a bundle for the HTTP request (name unchanged), data directory first
  // on every platform; packaged bundles of a mobile platform as package addresses.
  static std::string BundleAddress(std::string_view appName, std::string_view bundleName);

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
