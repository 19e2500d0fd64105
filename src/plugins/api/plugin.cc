#include "plugins/api/plugin.h"

#include "core/format.h"

namespace lumbra::plugins::api {

void Run::Report(double fraction) const {
  if (Progress) Progress(fraction);
}

core::Result<Input> PreviewInput(const api::Run& run) {
  if (run.Items.empty()) {
    return core::Fail(core::Errorf("no item: %w", core::ErrInvalidRequest));
  }
  return run.Items.front();
}

}  // namespace lumbra::plugins::api
