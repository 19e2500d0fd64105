#include "libbackup/writer.h"

#include "libbackup/error.h"

namespace lumbra::libbackup {
namespace {

class Unavailable final : public Writer {
 public:
  core::Result<Result> Write(const core::Context&, library::Library&,
                             const WriteOptions& opts) override {
    Error err;
    err.Code = opts.Folder.empty() ? kNoFolder : kUnavailable;
    return core::Fail(err.ToError());
  }
};

}  // namespace

std::shared_ptr<Writer> UnavailableWriter() { return std::make_shared<Unavailable>(); }

}  // namespace lumbra::libbackup
