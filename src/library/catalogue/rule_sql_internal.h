// The SQL condition over the items table that selects the items of a rule.
#ifndef LUMBRA_LIBRARY_CATALOGUE_RULE_SQL_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_RULE_SQL_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"
#include "library/catalogue/palettes.h"
#include "rules/rule.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

// Where a LIKE pattern lets other text stand around the operand.
enum class LikeAt { kAnywhere, kStart, kEnd };

// The condition of the rule, with its arguments in the order of its "?"
// placeholders; no value of the rule is ever written into the text. It
// names the items table as "items" and its columns bare, so it goes into a
// query over items without another alias. Days are read and "within" counted
// back in the local time zone from now. What cannot be translated (a raw or
// invalid condition, a group without conditions) is "1". A group joins its
// non-empty children, each in parentheses, by " OR " ("any") or " AND "; a
// negated group is "NOT (...)". A condition's own Not is ignored. Callers add
// no condition for an Empty rule, and put the text in parentheses.
store::sqlitedb::Statement ruleSQL(const rules::Rule& rule, core::Time now);

// One valid, non-raw condition; tag and folder conditions are setSQL's,
// colour conditions colorSQL's. "1" for an operator or operand it does not
// translate. Numbers that do not read are 0 (so are NaN and the
// infinities), days that do not read start at Unix time 0; "between" days
// run from the start of the earlier day to the start of the day after the
// later one, so the later day counts whole even when daylight saving time
// makes it 23 or 25 hours long.
store::sqlitedb::Statement condSQL(const rules::Rule& cond, core::Time now);

// A tag or folder condition. Tags are the item's accepted tags, matched by
// name ignoring ASCII case ("contains" by the LIKE test); a folder operand
// of any/all/none stands for every folder named so or reached by that
// slash-joined path from a top folder (ASCII case ignored), and for every
// folder below those; "contains" looks at the names of the item's own
// folders only.
store::sqlitedb::Statement setSQL(const rules::Rule& cond);

// A colour condition ("similar"): the item has a palette colour covering at
// least 5% of the picture, or marked as an accent, within colorDistanceOf
// of the first operand in OKLab. Arguments L, L, A, A, B, B, distance².
store::sqlitedb::Statement colorSQL(const rules::Rule& cond);

// The LIKE pattern of the operand, to be used as "col LIKE ? ESCAPE '\'":
// "\", "%" and "_" escaped with "\", then "%" put around it (anywhere),
// after it (start) or before it (end).
std::string like(std::string_view v, LikeAt at);

// The largest OKLab distance of a colour condition: 0.11 × t / 30 with t the
// second operand when it is a whole number from 1 to 100, else 30.
double colorDistanceOf(const std::vector<std::string>& value);

// The OKLab coordinates of a colour written as hexadecimal digits with an
// optional leading "#" ("#e04040"); text that does not read is black.
Lab hexLab(std::string_view hex);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_RULE_SQL_INTERNAL_H_
