// The one sentence a user sees for an error, in the user's language.
#ifndef LUMBRA_ERRTEXT_HUMAN_H_
#define LUMBRA_ERRTEXT_HUMAN_H_

#include <string>

#include "core/error.h"

namespace lumbra::errtext {

// The user's sentence for err: the sentence of the first kind of error it is
// or carries (a model download, a tool that cannot run, a picture too large,
// low free space, a full disk, a link download, a job failure, cancellation,
// time-outs, refused or missing files, the shared error values, the network),
// else its own text cleaned of technical endings when that fits the user's
// language, else a sentence pointing to the log. Never empty. Writes
// "error shown to the user: <err>" to the general log.
std::string Human(const core::Error& err);

// Human of the result's error; "" when it holds a value.
template <typename T>
std::string Human(const core::Result<T>& result) {
  return result.has_value() ? std::string() : Human(result.error());
}

}  // namespace lumbra::errtext

#endif  // LUMBRA_ERRTEXT_HUMAN_H_
