// The library manager's open libraries as the preview service sees them.
#ifndef LUMBRA_DOMAIN_PREVIEW_LIBS_H_
#define LUMBRA_DOMAIN_PREVIEW_LIBS_H_

#include <memory>

#include "core/context.h"
#include "core/error.h"
#include "library/manager/manager.h"
#include "media/item_meta.h"
#include "media/prober.h"
#include "preview/service.h"

namespace lumbra::domain {

// The open libraries of every view of the manager, held weakly: once the
// manager is gone none is found.
std::shared_ptr<preview::Libraries> PreviewLibraries(
    const library::ManagerPtr& manager);

// The item's stored media record (Config::Meta) in a library handed out by
// PreviewLibraries; another library gives core::ErrNotFound.
core::Result<media::StoredMeta> PreviewMeta(const core::Context& ctx,
                                            const preview::Library& lib,
                                            const library::Item& item);

// Probes the item and stores what was found (Config::Probe); a probe that
// failed is stored as failed and is no error here.
core::Result<void> PreviewProbe(const media::Prober& prober,
                                const core::Context& ctx, preview::Library& lib,
                                const library::Item& item);

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_PREVIEW_LIBS_H_
