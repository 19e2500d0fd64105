// Where the library manager makes new libraries.
#ifndef LUMBRA_DOMAIN_WIRING_H_
#define LUMBRA_DOMAIN_WIRING_H_

#include <string>

namespace lumbra::domain {

// "Lumbra" in the user's pictures folder (datadir::UserPicturesRoot); without
// a home folder, "Pictures/Lumbra" in $TMPDIR, or in "/tmp" when that is
// empty.
std::string DefaultLibraryRoot();

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_WIRING_H_
