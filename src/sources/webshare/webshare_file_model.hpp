#pragma once
// How a Webshare file becomes a common stream record: its file-model values, computed afresh on
// every read from the wire record.
#include <cstdint>
#include <string>

#include "sources/webshare/webshare_api.hpp"
#include "streams/file_model.hpp"

namespace tavek::webshare {

class WebShareFileModel final : public streams::OmbexFileModelProtocol {
 public:
  explicit WebShareFileModel(WebShareAPI::FileInfo file,
                             streams::FileTypeCache& cache = streams::FileTypeCache::shared());

  // Classified by name (the host's type, or "mkv", standing in for a missing extension); the
  // result is kept in the cache under the file's ident.
  streams::OmbexFileType fileType() const override;
  // The year in the name; 0 when none is acceptable (never absent).
  std::optional<std::int64_t> year() const override;
  streams::StreamQuality quality() const override;
  std::int64_t size() const override { return file_.size; }
  std::string name() const override { return file_.name; }
  // "<file_size>1.2 GB,  MKV, <downloads>5, …": size, type, downloads, votes, dubbing, the
  // cached episode numbers and the year, each only when known.
  std::string description() const override;
  // The name without ".<ext>", with "_", "-" and "." as blanks and pairs of blanks halved once.
  std::string normalizedName() const override;

  const WebShareAPI::FileInfo& file() const { return file_; }

 private:
  std::string extension() const;

  WebShareAPI::FileInfo file_;
  streams::FileTypeCache* cache_;
};

// A byte count in decimal units, as file sizes are customarily shown ("Zero KB", "512 bytes",
// "12 KB", "1.5 MB", "4.37 GB").
std::string formatFileSize(std::int64_t bytes);

}  // namespace tavek::webshare
