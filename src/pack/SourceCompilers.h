#pragma once
// What the packer does with each asset source file, chosen by its file extension: the
// asset kind recorded in the bundle index and the compile step that turns the source
// bytes into the asset's bytes. Unknown extensions are kept as they are, of kind "text".
// An extension may have several parts (".uipkg.json"): the longest one that ends the
// file name wins, and the asset is named by the file name without it. UI package
// sources ("*.uipkg.json") are compiled to their description bytes. Other content
// formats plug in with Register.
#include <functional>
#include <string>
#include <string_view>

namespace pack {

struct SourceCompiler {
  std::string extension;  // lower case, with the dot: ".prefab", ".uipkg.json"
  std::string kind;       // asset kind in the bundle index
  // Turns the source bytes into asset bytes; throws std::runtime_error with the reason
  // when the source is not valid. Empty: the bytes are kept as they are.
  std::function<std::string(std::string_view bytes, const std::string& sourcePath)> compile;
  // Part of every bundle fingerprint: bump it when the compiler's output changes, so
  // an incremental pack rebuilds the bundles it made.
  int version = 1;
};

class SourceCompilers {
 public:
  // The compiler for a file name (by its longest registered extension, ASCII case
  // ignored; unknown extensions: a plain text compiler with an empty extension).
  static const SourceCompiler& ForFile(std::string_view fileName);
  // The asset a source file becomes: its name without the compiler's extension (for an
  // unknown extension, without the last one): "hotupdate_fui.uipkg.json" -> "hotupdate_fui".
  static std::string AssetName(std::string_view fileName);
  // Adds or replaces the compiler of an extension.
  static void Register(SourceCompiler compiler);
};

}  // namespace pack
