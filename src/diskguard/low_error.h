// The refusal of a write for lack of free space, with the figures.
#ifndef LUMBRA_DISKGUARD_LOW_ERROR_H_
#define LUMBRA_DISKGUARD_LOW_ERROR_H_

#include <cstdint>
#include <string>

#include "core/error.h"
#include "diskguard/space.h"

namespace lumbra::diskguard {

// "insufficient storage": every LowError unwraps to it.
extern const core::Error ErrInsufficientStorage;

// A refusal for lack of free space: the volume's figures and what was needed.
struct LowError : Space {
  // -1 for a refusal without a size, 0 (or below) for "background work
  // paused", above 0 for a write of that many bytes.
  int64_t Need = -1;

  // The user's sentence for the refusal, in the current language.
  std::string Text() const;
  // The error value: its text is Text(), it wraps ErrInsufficientStorage and
  // carries this record (core::As<LowError>).
  core::Error ToError() const;
};

}  // namespace lumbra::diskguard

#endif  // LUMBRA_DISKGUARD_LOW_ERROR_H_
