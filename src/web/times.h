// Publication times as pages write them.
#ifndef LUMBRA_WEB_TIMES_H_
#define LUMBRA_WEB_TIMES_H_

#include <string_view>

#include "core/timeutil.h"

namespace lumbra::web {

// The time a page's text names, tried in this order: RFC 3339 with seconds
// (a fraction allowed) and a zone "Z", "±hh:mm" or "±hhmm"; date and time
// with seconds and no zone, with "T" or a blank between; date "T" hours and
// minutes with a zone; a bare date with hyphens or with slashes; the RFC 1123
// form with a numeric zone or a zone name. Times without zone (and zone
// names) are UTC. The zero time (epoch) when nothing fits the whole text.
core::Time ParseTime(std::string_view text);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_TIMES_H_
