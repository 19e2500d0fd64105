// The page count of a PDF read from its plain structure, for documents that
// poppler will not open without their password. Encryption leaves the
// dictionaries of a PDF readable (only strings and streams are encrypted), so
// the trailer's /Root, the catalogue's /Pages and that node's /Count can be
// followed by hand.
#ifndef LUMBRA_PLATFORM_PDF_COUNT_H_
#define LUMBRA_PLATFORM_PDF_COUNT_H_

#include <cstdint>
#include <string_view>

namespace lumbra::platform::internal {

// The page count the bytes of a PDF declare: the /Count of the page tree the
// last /Root names (the last definition of each object wins, as incremental
// updates have it), else the /N of a linearization dictionary at the start,
// else 0 (objects packed into object streams cannot be read this way).
int64_t PageCountFromStructure(std::string_view pdf);

}  // namespace lumbra::platform::internal

#endif  // LUMBRA_PLATFORM_PDF_COUNT_H_
