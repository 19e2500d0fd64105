#include "hub/download_error.h"

#include "hub/explain.h"

namespace lumbra::hub {

std::string DownloadError::Text() const { return Explain(Err); }

core::Error DownloadError::ToError() const {
  return core::Error(Text()).WithCause(Err).WithDetails(*this);
}

}  // namespace lumbra::hub
