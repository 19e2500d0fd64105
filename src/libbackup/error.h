// The failure of a backup: a code the job and the settings keep, the folder
// or file concerned, the bytes needed and free, and the cause.
#ifndef LUMBRA_LIBBACKUP_ERROR_H_
#define LUMBRA_LIBBACKUP_ERROR_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"

namespace lumbra::libbackup {

// Codes of a failed backup.
inline constexpr char kNoFolder[] = "no_folder";
inline constexpr char kCanceled[] = "canceled";
inline constexpr char kOther[] = "other";
inline constexpr char kUnavailable[] = "unavailable";

struct Error {
  std::string Code;               // "no_folder", "no_space", "canceled", ...
  std::string Path;               // the folder or file concerned; may be empty
  int64_t Need = 0;               // set with "no_space"
  int64_t Free = 0;               // set with "no_space"
  std::optional<core::Error> Err; // the cause; may be absent

  // "backup: <code>", then " (<path>)" when a path is set, then
  // ": <need> bytes needed, <free> free" for "no_space", then ": <cause>".
  std::string Text() const;
  // The error value: Text() with code Code, these details, wrapping Err.
  core::Error ToError() const;
};

// The backup error inside err; otherwise a new one whose cause is err and
// whose code is "canceled" for a cancelled context, else "other".
Error AsError(const core::Error& err);

}  // namespace lumbra::libbackup

#endif  // LUMBRA_LIBBACKUP_ERROR_H_
