// Trust: whether a library may read the files its items name outside its
// folder (linked files, Live Photo motion files at absolute paths, linked
// versions), decided per library id and folder and kept in the settings.
#ifndef LUMBRA_LIBRARY_TRUST_INTERNAL_H_
#define LUMBRA_LIBRARY_TRUST_INTERNAL_H_

#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/trust_level.h"

namespace lumbra::settings {
class Service;
}  // namespace lumbra::settings

namespace lumbra::library {

class Library;

// The level of an open library: the settings' record for its id and folder
// (exactly) gives TrustGranted or TrustRefused; without one, TrustAsk when
// the library names files outside its folder or that question fails, else
// TrustGranted. The manager passes it to every Open as the trust lookup.
Trust trustInSettings(const settings::Service& settings, Library& lib);

// Once per data folder: records every library of the recent list that has an
// id and a folder as trusted (oldest first, so the newest ends first), at
// `now` in UTC cut to whole seconds, and sets trustInit; nothing when
// trustInit is set already. Libraries opened before trust existed stay
// readable.
core::Result<void> initTrust(const core::Context& ctx,
                             settings::Service& settings, core::Time now);

// Records the decision for the library id and folder, at `now` in UTC cut to
// whole seconds: it replaces a record of the same pair, comes first, and the
// newest 200 records are kept.
core::Result<void> recordTrust(const core::Context& ctx,
                               settings::Service& settings, std::string_view id,
                               std::string_view folder, bool trusted,
                               core::Time now);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_TRUST_INTERNAL_H_
