// The user's reasons for failed link downloads, from an error or from an
// error text stored with a job.
#ifndef LUMBRA_FETCH_REASON_H_
#define LUMBRA_FETCH_REASON_H_

#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::fetch {

// The translated reason of the URLError err carries; "the download took too
// long" when err is a context's deadline error; else "".
std::string Reason(const core::Error& err);

// The reason for a stored error text: the deadline reason when it ends with
// the deadline error's text; the reason of its "url." code (the rest of the
// text as detail) when it begins with one; else "".
std::string ReasonText(std::string_view text);

// The code at the start of a stored error text: the part before the first
// ": " (the whole trimmed text without one) when it has at least 4
// characters, begins with "url." and holds no space or line break; else "".
std::string CodeOf(std::string_view text);

}  // namespace lumbra::fetch

#endif  // LUMBRA_FETCH_REASON_H_
