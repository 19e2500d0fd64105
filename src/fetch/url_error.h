// The classified error of a link download: a machine code ("url." and one
// word) and a detail.
#ifndef LUMBRA_FETCH_URL_ERROR_H_
#define LUMBRA_FETCH_URL_ERROR_H_

#include <string>

#include "core/error.h"

namespace lumbra::fetch {

struct URLError {
  std::string Code;    // "url.invalid", "url.ytdlp", ...
  std::string Detail;  // may be empty

  // Code alone when Detail is empty, else Code, ": " and Detail.
  std::string Text() const;
  // The error value: its text is Text() and it carries this record
  // (core::As<URLError>).
  core::Error ToError() const;
};

}  // namespace lumbra::fetch

#endif  // LUMBRA_FETCH_URL_ERROR_H_
