// The trust levels of a library: whether it may read the files its items
// name outside its folder.
#ifndef LUMBRA_LIBRARY_MODEL_TRUST_LEVEL_H_
#define LUMBRA_LIBRARY_MODEL_TRUST_LEVEL_H_

#include <cstdint>

namespace lumbra::library {

// A library's trust level. Every value other than TrustGranted means that
// files outside the library folder are not read.
using Trust = int32_t;
// The library may read the files its items name outside its folder; also
// the level of a library that names no such file.
inline constexpr Trust TrustGranted = 0;
// Nothing is recorded for this library and folder, and it names files
// outside its folder (or that could not be checked): not read until the user
// decides.
inline constexpr Trust TrustAsk = 1;
// The user refused.
inline constexpr Trust TrustRefused = 2;

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_TRUST_LEVEL_H_
