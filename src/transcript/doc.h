// A transcript in memory: the timed lines ("cues") of an audio or video
// item, made from the speech engine's segments and cut into readable lines,
// stored in the library as a text of kind "transcript" (the lines as text,
// their times in a side table), read back, edited, searched, and re-timed
// word by word by the alignment model. Pure computation on values.
#ifndef LUMBRA_TRANSCRIPT_DOC_H_
#define LUMBRA_TRANSCRIPT_DOC_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"
#include "engine/protocol/speech.h"
#include "library/sidecar/sidecar.h"

namespace lumbra::transcript {

// The text kind a transcript is stored under.
inline constexpr std::string_view kTextKind = "transcript";

// One line: seconds from the start of the media and its text.
struct Cue {
  double Start = 0;
  double End = 0;
  std::string Text;

  bool operator==(const Cue&) const = default;
};

// A run of consecutive cues aligned in one engine call: cues [From, To),
// the stretch of audio to send, and the cues' texts joined.
struct AlignWindow {
  size_t From = 0;
  size_t To = 0;
  double Start = 0;
  double Duration = 0;
  std::string Text;

  bool operator==(const AlignWindow&) const = default;
};

// Cuts the speech engine's segments into cues: each segment's text is split
// at sentence ends, long sentences are cut at a comma or blank, and short
// pieces join the next; a segment's time is shared out by code point count.
std::vector<Cue> Split(const std::vector<engine::protocol::Segment>& segments);

struct Doc {
  std::string Lang;
  std::vector<Cue> Cues;
  // Who made the lines: the speech model's fingerprint, "user" once the user
  // edited a line, each followed by "+al1" once the alignment model timed
  // them; empty for a transcript the user typed.
  std::string ModelFP;
  core::Time Updated{};

  // The library's text read back; a content of one line per segment entry
  // takes the entries' times, any other is cut by the entries' code point
  // offsets. duration (seconds) ends the last line when it has no end.
  static Doc FromText(const library::Text& text, double duration);

  // The text record to store: the lines trimmed and joined by line feeds,
  // Segments "[[start, code point offset, end], ...]".
  library::Text Stored() const;

  // The doc with over-long lines of a machine transcript cut again; a
  // transcript of the user comes back as it is.
  Doc Resplit() const;
  // The doc with the line's text replaced (blanks collapsed) and marked as
  // the user's; an index outside the lines changes nothing.
  Doc Edited(size_t index, std::string_view text) const;

  // The indexes of the lines holding the query, in any letter case.
  std::vector<size_t> Find(std::string_view query) const;
  // The line texts joined by line feeds.
  std::string Text() const;
  // The line playing at the time (0.05 s ahead); -1 before the first.
  int At(double seconds) const;
  // The end of the last line; 0 for none.
  double Duration() const;

  // True when the user typed or edited the lines.
  bool ByUser() const;
  // True when the alignment model timed the lines.
  bool Aligned() const;
  // True when no line holds any text.
  bool Empty() const;

  // The runs of lines to align, each at most about 30 s long.
  std::vector<AlignWindow> AlignWindows() const;
  // Times the window's lines by the words the aligner found in its audio and
  // gives the number of lines that got times. Changes the doc in place.
  int ApplyWords(const AlignWindow& window,
                 const std::vector<engine::protocol::Word>& words);

  bool operator==(const Doc&) const = default;

 private:
  void Tidy(size_t from, size_t to);
};

// Seconds rounded to the millisecond, halves away from zero.
double RoundMillis(double seconds);

}  // namespace lumbra::transcript

#endif  // LUMBRA_TRANSCRIPT_DOC_H_
