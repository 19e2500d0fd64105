// Finding lumbra:// links in free text: notes, answers, pasted text.
#ifndef LUMBRA_LUMBRALINK_FIND_H_
#define LUMBRA_LUMBRALINK_FIND_H_

#include <string_view>
#include <vector>

#include "core/error.h"
#include "lumbralink/ref.h"

namespace lumbra::lumbralink {

// Every link in the text, bare or as the target of a Markdown link, in order.
// One bad link fails the whole text with that link's error.
core::Result<std::vector<Ref>> Find(std::string_view text);

// The one link in the text; "no lumbra:// link" when there is none and
// "%d lumbra:// links where one was expected" when there are more.
core::Result<Ref> Parse(std::string_view text);

// True when the text contains "lumbra://" in any case.
bool Has(std::string_view text);

}  // namespace lumbra::lumbralink

#endif  // LUMBRA_LUMBRALINK_FIND_H_
