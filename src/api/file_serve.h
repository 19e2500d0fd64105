// Serving a file with byte ranges and conditional requests (RFC 9110): a
// single range answers 206 with Content-Range, an unsatisfiable one 416, a
// file unchanged since If-Modified-Since 304, one changed after
// If-Unmodified-Since 412. Several ranges answer the whole file.
#ifndef LUMBRA_API_FILE_SERVE_H_
#define LUMBRA_API_FILE_SERVE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/http.h"
#include "core/timeutil.h"

namespace lumbra::api {

// The first and last byte of a "Range" header's one range over a file of
// size bytes. nullopt: no usable single range (serve the whole file);
// {-1, -1}: unsatisfiable.
std::optional<std::pair<int64_t, int64_t>> ParseRange(std::string_view header,
                                                      int64_t size);

// An HTTP date (IMF-fixdate) and back; nullopt for another form.
std::string HTTPDate(core::Time t);
std::optional<core::Time> ParseHTTPDate(std::string_view text);

// The media type of a file name's extension; "" when unknown.
std::string TypeOfName(std::string_view name);

// Answers the open file fd (owned from here on: closed with the answer) of
// size bytes, changed at mtime, typed type ("" leaves it to the listener).
void ServeFile(const Request& req, Response& res, int fd, int64_t size,
               core::Time mtime, std::string_view type);

}  // namespace lumbra::api

#endif  // LUMBRA_API_FILE_SERVE_H_
