#include "atomicfile/errors.h"

#include <cerrno>
#include <system_error>

namespace lumbra::atomicfile {

const core::Error ErrTooLarge = core::Error::Sentinel("file too large");

core::Error PathError(std::string_view op, std::string_view path, int code) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += std::generic_category().message(code);
  core::Error err(std::move(message));
  if (code == ENOENT) err = err.WithCause(core::ErrNotFound);
  if (code == EEXIST) err = err.WithCause(core::ErrAlreadyExists);
  return err.WithDetails(PathFailure{std::string(op), std::string(path), code});
}

core::Error NotRegularError(std::string_view path) {
  // The cause keeps its own text ("file does not exist" is how a missing file
  // reads) while unwrapping to the shared not-found value.
  core::Error cause = core::Error("not a regular file: file does not exist")
                          .WithCause(core::ErrNotFound);
  std::string message = "read ";
  message += path;
  message += ": ";
  message += cause.Message();
  return core::WrapAs(cause, std::move(message))
      .WithDetails(PathFailure{"read", std::string(path), ENOENT});
}

}  // namespace lumbra::atomicfile
