#include "libbackup/error.h"

#include "core/format.h"

namespace lumbra::libbackup {

std::string Error::Text() const {
  std::string out = "backup: " + Code;
  if (!Path.empty()) out += " (" + Path + ")";
  if (Code == "no_space") {
    out += ": " + std::to_string(Need) + " bytes needed, " + std::to_string(Free) + " free";
  }
  if (Err) out += ": " + Err->Message();
  return out;
}

core::Error Error::ToError() const {
  core::Error e(Text(), Code);
  if (Err) e = e.WithCause(*Err);
  return e.WithDetails(*this);
}

Error AsError(const core::Error& err) {
  if (const Error* be = err.As<Error>()) return *be;
  Error out;
  out.Code = err.Is(core::ErrCancelled) ? kCanceled : kOther;
  out.Err = err;
  return out;
}

}  // namespace lumbra::libbackup
