// A failed model download, carrying the error underneath.
#ifndef LUMBRA_HUB_DOWNLOAD_ERROR_H_
#define LUMBRA_HUB_DOWNLOAD_ERROR_H_

#include <string>

#include "core/error.h"

namespace lumbra::hub {

struct DownloadError {
  std::string Model;  // the model's label
  core::Error Err;    // why the download failed

  // Explain of Err, in the current language.
  std::string Text() const;
  // The error value: its text is Text(), it wraps Err and carries this
  // record (core::As<DownloadError>).
  core::Error ToError() const;
};

}  // namespace lumbra::hub

#endif  // LUMBRA_HUB_DOWNLOAD_ERROR_H_
