// The library package's own helpers beside lists.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_LISTS_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_LISTS_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlitedb/value.h"
#include "library/model/lists.h"

namespace lumbra::library {

// The JSON array text of the values ("[]" for none), bound as one argument
// to kJSONEach.
std::string jsonList(const std::vector<std::string>& values);

std::string jsonList(const std::vector<int64_t>& values);

// "(" + one "?" per entry separated by "," + ")", and the entries as the
// statement's arguments in order.
InList inMarks(const std::vector<std::string>& values);

// n question marks separated by commas, the empty text for 0: the
// placeholders of an IN clause or of a VALUES list.
std::string marks(size_t n);

// The values cut into consecutive pieces of at most kChunkSize entries, in
// order; the last piece holds the rest. No values give no piece.
std::vector<std::vector<std::string>> chunks(
    const std::vector<std::string>& values);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_LISTS_INTERNAL_H_
