// An error's own text made fit to show: technical endings removed, kept only
// when it reads in the user's language.
#ifndef LUMBRA_ERRTEXT_CLEAN_H_
#define LUMBRA_ERRTEXT_CLEAN_H_

#include <string>
#include <string_view>

namespace lumbra::errtext::internal {

// The cleaned text of an error message: a stored link-download code becomes
// "It could not be downloaded: <reason>."; endings ": " + the text of a
// shared error value (invalid request, not found, already exists, busy, not
// supported, cancelled, engine unavailable) are removed while any matches;
// what is left is returned in English, and in Chinese only when it holds a
// non-ASCII letter; otherwise "It did not work (the details are in the log)."
std::string Cleaned(std::string_view message);

}  // namespace lumbra::errtext::internal

#endif  // LUMBRA_ERRTEXT_CLEAN_H_
