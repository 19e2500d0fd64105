// Classifications of yt-dlp's failures ("url.ytdlp" errors), which decide
// whether a download is worth another try and whether a proxy may be
// dropped.
#ifndef LUMBRA_FETCH_CLASSIFY_H_
#define LUMBRA_FETCH_CLASSIFY_H_

#include <initializer_list>
#include <string_view>

#include "core/error.h"

namespace lumbra::fetch {

// True for a "url.ytdlp" error whose failure the website chose (forbidden,
// too many requests, a page to reload).
bool Refused(const core::Error& err);

// True for a "url.ytdlp" error that another try may get past: a refusal, a
// server error, a passing network fault; false for one that names a lasting
// cause (unavailable, private, sign-in, removed, DRM, ...) and for every
// other error.
bool Transient(const core::Error& err);

namespace internal {

// True when text contains any of words.
bool HasAny(std::string_view text,
            std::initializer_list<std::string_view> words);

// The same tests on a lower-cased detail text.
bool RefusedText(std::string_view detail);
bool NetworkText(std::string_view detail);
bool UnreachableText(std::string_view detail);

// True for a "url.ytdlp" error about the network (TLS, connection, time-out,
// name resolution, proxy, tunnel).
bool networkError(const core::Error& err);
// True for a "url.ytdlp" error saying the website cannot be reached at all.
bool unreachable(const core::Error& err);

}  // namespace internal
}  // namespace lumbra::fetch

#endif  // LUMBRA_FETCH_CLASSIFY_H_
