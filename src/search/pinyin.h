// Pinyin search keys, which let Latin letters find Chinese names, and the
// name matcher of pickers and suggestion lists.
#ifndef LUMBRA_SEARCH_PINYIN_H_
#define LUMBRA_SEARCH_PINYIN_H_

#include <string>
#include <string_view>

namespace lumbra::search {

// The pinyin key of a name: its full pinyin, a space, and its initials; ""
// when no Han character of the name has a reading. The name is lower-cased;
// a Han character gives its first reading without tone marks (ü written as
// "v") to the full pinyin and the reading's first letter to the initials;
// other letters and digits, Han characters without a reading included, go to
// both unchanged; everything else is skipped. "中文 2" gives "zhongwen2 zw2".
std::string Pinyin(std::string_view name);

// True when the query, trimmed and lower-cased, is empty, is found in the
// lower-cased name, or, with its spaces removed, is found in the full pinyin
// of the key or begins its initials: for "中文 2", "zw", "wen" and
// "zhong wen" match, "wz" does not.
bool NameMatches(std::string_view name, std::string_view key,
                 std::string_view query);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_PINYIN_H_
