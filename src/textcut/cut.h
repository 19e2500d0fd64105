// Shortening of texts for titles, captions and prompts.
#ifndef LUMBRA_TEXTCUT_CUT_H_
#define LUMBRA_TEXTCUT_CUT_H_

#include <string>
#include <string_view>

namespace lumbra::textcut {

// The trimmed text shortened to at most `limit` characters (code points), or
// `unspaced_limit` when the text is written mainly in scripts without spaces
// between words, the ellipsis "…" included. A sentence end in the second half
// of the limit is kept whole without an ellipsis; otherwise the cut falls on
// the last space, or between words, in the second half, and never inside a
// grapheme cluster (an accented letter, an emoji sequence) shorter than half
// the limit. A text within the limit, or a limit of 1 or less, leaves the
// trimmed text whole.
std::string Cut(std::string_view text, int unspaced_limit, int limit);

}  // namespace lumbra::textcut

#endif  // LUMBRA_TEXTCUT_CUT_H_
