// Tidying of white space and line ends.
#ifndef LUMBRA_TEXTCUT_TIDY_H_
#define LUMBRA_TEXTCUT_TIDY_H_

#include <string>
#include <string_view>

namespace lumbra::textcut {

// The text with CR LF and lone CR turned into LF, each line's runs of white
// space folded into one space and the line trimmed, runs of empty lines
// between text folded into one empty line, and empty lines at the start and
// the end dropped.
std::string Tidy(std::string_view text);

}  // namespace lumbra::textcut

#endif  // LUMBRA_TEXTCUT_TIDY_H_
