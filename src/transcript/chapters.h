// Chapters of a transcribed item: rough chapter starts picked from the
// transcript alone (long pauses first, an even split otherwise), named after
// their first words; then, when the language model is there, one request
// that asks it for a title per chapter, and its answer laid over the starts.
#ifndef LUMBRA_TRANSCRIPT_CHAPTERS_H_
#define LUMBRA_TRANSCRIPT_CHAPTERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "engine/protocol/generate.h"
#include "library/sidecar/sidecar.h"
#include "transcript/doc.h"

namespace lumbra::transcript {

// Chapter starts from the transcript: about one per 150 s (3 to 12, no more
// than the lines), at the longest pauses that lie far enough apart, else
// evenly. end (seconds) of 0 or less is the end of the last line.
std::vector<library::Chapter> Rough(const Doc& doc, double end);

// The generation request that asks for one title per chapter as JSON
// {"titles": [...]}, in Chinese for a Chinese transcript, else in English.
// The model is left for the caller to set.
engine::protocol::LLMGenerateParams TitlesRequest(
    const Doc& doc, const std::vector<library::Chapter>& chapters, double end);

// The answer's titles, tidied, laid over the rough chapters' starts; a
// chapter whose title repeats the one before is dropped. Error: "no
// chapters in the answer: <why>" when the answer holds no list of titles.
core::Result<std::vector<library::Chapter>> ParseTitles(
    std::string_view answer, const std::vector<library::Chapter>& chapters);

namespace internal {
// A title without quotes, leading chapter numbers or closing punctuation,
// cut to 24 code points (48 for text with blanks).
std::string CleanTitle(std::string_view text);
// The first words of a line, as a stand-in title.
std::string FirstWords(std::string_view text);
}  // namespace internal

}  // namespace lumbra::transcript

#endif  // LUMBRA_TRANSCRIPT_CHAPTERS_H_
