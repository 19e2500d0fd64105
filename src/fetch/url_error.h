// The classified error of a link download: a machine code ("url." and one
// word) and a detail.
#ifndef LUMBRA_FETCH_URL_ERROR_H_
#define LUMBRA_FETCH_URL_ERROR_H_

#include <string>

#include "core/error.h"

namespace lumbra::fetch {

// Matched (core::Is) by the URLError of every code that the link check
// gives before any download: "url.invalid", "url.scheme", "url.private",
// "url.manifest", "url.playlist", "url.live". Its own text is never shown.
extern const core::Error ErrRefused;

struct URLError {
  std::string Code;    // "url.invalid", "url.ytdlp", ...
  std::string Detail;  // may be empty

  // Code alone when Detail is empty, else Code, ": " and Detail.
  std::string Text() const;
  // The error value: its text is Text() and it carries this record
  // (core::As<URLError>); a refusal code also matches ErrRefused.
  core::Error ToError() const;
  // True when the code is one of the link check's refusals (ErrRefused).
  bool Is(const core::Error& target) const;
};

}  // namespace lumbra::fetch

#endif  // LUMBRA_FETCH_URL_ERROR_H_
