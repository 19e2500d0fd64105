// The thumbnail maker as the library store calls it. The media layer
// supplies the implementation; the store only records what it returns.
#ifndef LUMBRA_LIBRARY_INGEST_THUMBNAILER_H_
#define LUMBRA_LIBRARY_INGEST_THUMBNAILER_H_

#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Thumbnailer {
 public:
  virtual ~Thumbnailer() = default;
  // Makes the thumbnail of the file at path, an item of the given kind
  // ("image" for a cover picture), writing its files beside base (base and
  // "." and the extension it chooses, whose folder exists). Returns the
  // thumbnail's state, extension, size, main colour and the size of the
  // picture it was made from; an error when no thumbnail could be made.
  virtual core::Result<Thumb> Thumbnail(const core::Context& ctx,
                                        std::string_view path,
                                        std::string_view kind,
                                        std::string_view base) = 0;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_THUMBNAILER_H_
