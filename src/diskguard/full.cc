#include "diskguard/full.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include "atomicfile/errors.h"
#include "diskguard/guard.h"
#include "diskguard/low_error.h"

namespace lumbra::diskguard {
namespace {

bool SaysNoSpace(std::string_view message) {
  std::string lower(message);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lower.find("no space left on device") != std::string::npos ||
         lower.find("disk quota exceeded") != std::string::npos;
}

}  // namespace

bool NoSpace(const core::Error& err) {
  for (const core::Error* e = &err; e != nullptr; e = e->Cause()) {
    // As<> looks from e down the chain, so every failure along it is seen.
    if (const auto* f = e->As<atomicfile::PathFailure>();
        f != nullptr && (f->code == ENOSPC || f->code == EDQUOT)) {
      return true;
    }
    if (SaysNoSpace(e->Message())) return true;
  }
  return false;
}

core::Error Full(std::string_view path, int64_t need, const core::Error& err) {
  if (!NoSpace(err)) return err;
  std::shared_ptr<Guard> guard = Default();
  guard->Forget();
  const diskguard::Space s = guard->Space(path);
  LowError low;
  low.Path = s.Path;
  low.Free = std::max<int64_t>(s.Free, 0);
  low.Total = s.Free < 0 ? 0 : s.Total;
  low.Need = need > 0 ? need : 1;
  return low.ToError();
}

}  // namespace lumbra::diskguard
