// The word tables of filter words: the keys that name properties, the words
// of kinds, shapes, speech answers and colours, and the units of numbers and
// day spans. Every table is constant; lookups take lower-case words.
#ifndef LUMBRA_RULES_SYNTAX_WORDS_H_
#define LUMBRA_RULES_SYNTAX_WORDS_H_

#include <span>
#include <string_view>

namespace lumbra::rules {

// The property a key names ("type" and "类型" name "kind"); "" when none.
std::string_view PropertyOfKey(std::string_view key);

// The key a property is written back under: "type" for "kind", "w" for
// "width", "h" for "height", the property's own name otherwise.
std::string_view TextWord(std::string_view prop);

// The kind a word names ("photo" -> "image"); "" when none.
std::string_view KindOfWord(std::string_view word);

// The shape a word names ("portrait" -> "tall"); "" when none.
std::string_view ShapeOfWord(std::string_view word);

// "yes" or "no" for a word of the speech answers ("有人声" -> "yes"); "" when
// none.
std::string_view SpeechOfWord(std::string_view word);

// The colour a colour name stands for ("red" -> "#e04040"); "" when none.
std::string_view ColorOfName(std::string_view name);

// A suffix of a number and what it multiplies the number by.
struct NumberUnit {
  std::string_view Suffix;
  double Multiplier;
};

// The unit suffixes of a number property, in the order they are tried:
// decimal byte multiples for "size", hours to seconds for "duration", none
// for the others.
std::span<const NumberUnit> NumberUnits(std::string_view prop);

// A suffix of a day span and the hours one of it lasts.
struct SpanUnit {
  std::string_view Suffix;
  int Hours;
};

// The suffixes of day spans, in the order they are tried ("m" is thirty days
// here).
std::span<const SpanUnit> SpanUnits();

}  // namespace lumbra::rules

#endif  // LUMBRA_RULES_SYNTAX_WORDS_H_
