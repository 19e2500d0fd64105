// Sizes and counts for display, in decimal units (1 KB = 1000 bytes).
#ifndef LUMBRA_HUMANIZE_SIZES_H_
#define LUMBRA_HUMANIZE_SIZES_H_

#include <cstdint>
#include <string>

namespace lumbra::humanize {

// "999 B", "1 KB" (whole kilobytes up to 999,999 bytes, so "1000 KB"),
// "1.5 MB", "2.0 GB"; a negative size reads "0 B".
std::string Bytes(int64_t n);

// A rough size: "≈ 3 MB" in whole megabytes below 1 GB, else "≈ 2.5 GB" (a
// trailing ".0" dropped); "" for sizes not above 0.
std::string ApproxBytes(int64_t n);

// "9999" below 10,000, else "10K", "1.5M", "2B" (one decimal, a trailing ".0"
// dropped).
std::string Count(int64_t n);

}  // namespace lumbra::humanize

#endif  // LUMBRA_HUMANIZE_SIZES_H_
