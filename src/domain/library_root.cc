// The folder under which new libraries are made.
#include <cstdlib>
#include <string>

#include "core/paths.h"
#include "datadir/folders.h"
#include "domain/library.h"

namespace lumbra::domain {

std::string DefaultLibraryRoot() {
  std::string pictures = datadir::UserPicturesRoot();
  if (pictures.empty()) {
    // No home folder: the temporary folder stands in for it.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    pictures = core::Join(base, "Pictures");
  }
  return core::Join(pictures, "Lumbra");
}

}  // namespace lumbra::domain
