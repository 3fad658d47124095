#pragma once
// What the update screen needs of a download to a file: start it (to a target path),
// then poll it once per frame. The target is only ever absent, old or whole: the
// download writes beside it and moves the file into place when it has all the bytes.
// Dropping the object abandons the transfer.
#include <functional>
#include <memory>
#include <string>

namespace GameHost {

class FileDownload {
 public:
  virtual ~FileDownload() = default;
  virtual bool done() const = 0;
  // Done, with the whole body in the target file.
  virtual bool succeeded() const = 0;
  // 0 to 1.
  virtual double progress() const = 0;
  // The reason of a failed download.
  virtual std::string error() const = 0;
};

// Starts a download of `url` into `path`; nullptr when none can be started.
using FileDownloadStarter = std::function<std::unique_ptr<FileDownload>(const std::string& url, const std::string& path)>;

}  // namespace GameHost
