// The plain values of operands: decimal numbers, whole numbers and calendar
// days, read strictly as filter words give them, and numbers written in
// their operand form.
#ifndef LUMBRA_RULES_SYNTAX_VALUES_H_
#define LUMBRA_RULES_SYNTAX_VALUES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra::rules {

// A finite decimal number: an optional sign, digits with an optional
// fraction ("2.5", ".5", "5."), an optional exponent ("1e6"). Nothing else
// may stand in the text, not even white space.
std::optional<double> ReadDecimal(std::string_view text);

// The decimal places a number text that ReadDecimal takes is exact to: its
// fraction digits less its exponent, at least 0 ("2.01" 2, "1.5e1" 0,
// "5e-3" 3).
int DecimalPlaces(std::string_view text);

// value rounded to the nearest number of places decimal places. A sum or
// product of decimal numbers whose exact result has at most that many
// places comes out as that exact result (16100, not 16100.000000000002).
double RoundPlaces(double value, int places);

// A whole number of ASCII digits only, up to 2^53; nullopt otherwise.
std::optional<int64_t> ReadWhole(std::string_view text);

// True for a real day written exactly as 2024-05-01.
bool IsDay(std::string_view text);

// The number in its shortest decimal form without exponent (1000000, 2.5);
// -0 is written "0".
std::string NumberText(double value);

}  // namespace lumbra::rules

#endif  // LUMBRA_RULES_SYNTAX_VALUES_H_
