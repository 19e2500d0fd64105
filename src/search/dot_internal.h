// The kernels behind the dot products, one per instruction set the
// processor may offer.
#ifndef LUMBRA_SEARCH_DOT_INTERNAL_H_
#define LUMBRA_SEARCH_DOT_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lumbra::search {

namespace internal {
// Scores rows [first, end) of int8 codes laid out dim to a row:
// out[r] = fma(scales[r], float(DotI8(q, codes of r)) × qs, offset). q holds
// dim codes. One call per chunk of rows keeps the loop in one kernel.
void ScoreI8Rows(std::span<const int8_t> q, float qs, float offset,
                 const int8_t* codes, const float* scales, size_t dim,
                 size_t first, size_t end, float* out);
// The scoring kernels this processor can run (for tests, as below).
using ScoreI8Kernel = void (*)(const int8_t*, float, float, const int8_t*,
                               const float*, size_t, size_t, size_t, float*);
std::vector<ScoreI8Kernel> ScoreI8Kernels();

using DotI8Kernel = int32_t (*)(const int8_t*, const int8_t*, size_t);
using DotF32Kernel = float (*)(const float*, const float*, size_t);
using DotF32F16Kernel = float (*)(const float*, const uint16_t*, size_t);
// Every kernel of each dot product that this processor can run, the one in
// use among them (for tests: all must give the same results).
std::vector<DotI8Kernel> DotI8Kernels();
std::vector<DotF32Kernel> DotF32Kernels();
std::vector<DotF32F16Kernel> DotF32F16Kernels();

}  // namespace internal

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_DOT_INTERNAL_H_
