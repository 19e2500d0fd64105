#include "core/records.h"

#include "core/format.h"

namespace lumbra::core {

Error NewLicenceRequiredError(LicenceRequiredError details) {
  std::string text = Sprintf("%s: the %s licence must be accepted first",
                             details.Model, details.Name);
  return Error(std::move(text))
      .WithCause(ErrLicenceNotAccepted)
      .WithDetails(std::move(details));
}

}  // namespace lumbra::core
