#include <algorithm>

#include "core/format.h"
#include "vivarorer/mirror/client.h"

namespace vivarorer::mirror {

namespace core = lumbra::core;

const core::Error ErrChecksum = core::Error::Sentinel("checksum mismatch");
const core::Error ErrStalled = core::Error::Sentinel("the download stalled");
const core::Error ErrTooSlow =
    core::Error::Sentinel("the download is too slow");
const core::Error ErrFaster =
    core::Error::Sentinel("another source was faster");

core::Error ChecksumError::ToError() const {
  return core::Error(core::Sprintf("%s: checksum mismatch (got %s)", URL, Got))
      .WithDetails(*this)
      .WithCause(ErrChecksum);
}

core::Error StatusError::ToError() const {
  return core::Error(core::Sprintf("%s: %s", URL, Status)).WithDetails(*this);
}

core::Error Joined(const std::vector<core::Error>& errs) {
  std::string text;
  for (const core::Error& e : errs) {
    if (!text.empty()) text += "\n";
    text += e.Message();
  }
  core::Error out = core::Error(text).WithDetails(JoinedErrors{errs});
  if (errs.empty()) return out;
  auto it = std::find_if(errs.begin(), errs.end(), [](const core::Error& e) {
    return e.Is(ErrChecksum);
  });
  return out.WithCause(it != errs.end() ? *it : errs.front());
}

bool AnyIs(const core::Error& err, const core::Error& target) {
  if (err.Is(target)) return true;
  for (const core::Error* e = &err; e != nullptr; e = e->Cause()) {
    if (const auto* j = core::As<JoinedErrors>(*e)) {
      for (const core::Error& one : j->Errors) {
        if (AnyIs(one, target)) return true;
      }
    }
  }
  return false;
}

}  // namespace vivarorer::mirror
