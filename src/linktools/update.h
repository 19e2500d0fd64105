// The update of the link tools, run under Tools::mu. Internal to the
// linktools package.
#ifndef LUMBRA_LINKTOOLS_UPDATE_H_
#define LUMBRA_LINKTOOLS_UPDATE_H_

#include <cstdint>
#include <functional>

#include "core/context.h"
#include "core/error.h"
#include "fetch/url_error.h"
#include "linktools/tools.h"

namespace lumbra::linktools::internal {

// Brings yt-dlp to its latest signed release and QuickJS to its pin; true
// when yt-dlp changed. progress may be empty.
core::Result<bool> Update(
    const core::Context& ctx, const Tools& t,
    const std::function<void(int64_t, int64_t)>& progress);

// The pin in use: t.JS when it has a Path, else BuiltinJS().
Pinned PinOf(const Tools& t);

// True when the pin can be installed (it carries a digest).
bool Usable(const Pinned& pin);

// The first link error of err's chain or of the errors it joins, or null.
const fetch::URLError* FindURLError(const core::Error& err);

}  // namespace lumbra::linktools::internal

#endif  // LUMBRA_LINKTOOLS_UPDATE_H_
