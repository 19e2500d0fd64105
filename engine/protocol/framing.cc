#include "engine/protocol/framing.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/utf8.h"
#include "engine/protocol/envelope.h"

namespace lumbra::engine::protocol {

namespace {

constexpr size_t kChunk = 64 * 1024;
// Bytes of an overlong line kept to find its id.
constexpr size_t kIdWindow = 512;

bool IsSpaceSeparator(char32_t r) {
  return r == ' ' || r == '\t' || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) ||
         r == 0x202F || r == 0x205F || r == 0x3000;
}

// The length of the space separator that ends s, or 0.
size_t TrailingSpace(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    size_t len = 0;
    char32_t r = core::DecodeRune(s.substr(s.size() - n), &len);
    if (len == n && r != core::kRuneError) return IsSpaceSeparator(r) ? n : 0;
  }
  return 0;
}

}  // namespace

std::string_view TrimLine(std::string_view s) {
  while (!s.empty()) {
    size_t len = 0;
    char32_t r = core::DecodeRune(s, &len);
    if (!IsSpaceSeparator(r)) break;
    s.remove_prefix(len);
  }
  while (size_t n = TrailingSpace(s)) s.remove_suffix(n);
  return s;
}

std::string LeadingID(std::string_view text) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto take = [&](std::string_view word) {
    blanks();
    if (text.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":") || !take("\"")) return "";
  std::string id;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return id;
    if (c == '\\') return "";  // escaped ids are not guessed at
    id += c;
  }
  return "";
}

LineReader::LineReader(int fd, size_t limit) : fd_(fd), limit_(limit) {}

core::Result<std::optional<Line>> LineReader::Next(int timeout_ms) {
  Line line;
  std::string held;
  size_t length = 0;
  bool overlong = false;
  for (;;) {
    // Take what the buffer holds up to a line feed.
    size_t nl = buf_.find('\n', pos_);
    size_t end = nl == std::string::npos ? buf_.size() : nl;
    size_t n = end - pos_;
    length += n;
    if (!overlong && held.size() + n > limit_ + 1) {
      // Over the limit (one byte of slack for a carriage return before the
      // line feed): keep only the head, to find the id.
      overlong = true;
      held.append(buf_, pos_, std::min(n, kIdWindow));
      if (held.size() > kIdWindow) held.resize(kIdWindow);
    } else if (!overlong) {
      held.append(buf_, pos_, n);
    }
    pos_ = end;
    if (nl != std::string::npos || (eof_ && (length > 0 || overlong))) {
      if (nl != std::string::npos) ++pos_;
      if (!overlong && !held.empty() && held.back() == '\r') {
        held.pop_back();
        --length;
      }
      if (!overlong && held.size() > limit_) overlong = true;
      line.length = length;
      line.overlong = overlong;
      if (overlong) {
        line.id = LeadingID(held);
      } else {
        line.text = std::move(held);
      }
      if (pos_ >= buf_.size()) {
        buf_.clear();
        pos_ = 0;
      }
      return line;
    }
    if (eof_) return std::optional<Line>();
    buf_.clear();
    pos_ = 0;
    if (timeout_ms >= 0) {
      pollfd p{fd_, POLLIN, 0};
      int r;
      do {
        r = ::poll(&p, 1, timeout_ms);
      } while (r < 0 && errno == EINTR);
      if (r == 0) return core::Fail(core::Error("no line came in time", "timeout"));
      if (r < 0) return core::Fail(core::Error(std::string("poll: ") + std::strerror(errno)));
    }
    buf_.resize(kChunk);
    ssize_t got;
    do {
      got = ::read(fd_, buf_.data(), kChunk);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      int e = errno;
      buf_.clear();
      return core::Fail(core::Error(std::string("read: ") + std::strerror(e)));
    }
    buf_.resize(static_cast<size_t>(got));
    if (got == 0) eof_ = true;
  }
}

LineWriter::LineWriter(int fd, std::function<void(std::string_view)> log, size_t limit)
    : fd_(fd), log_(std::move(log)), limit_(limit) {}

void LineWriter::Respond(std::string_view id, std::string_view method,
                         core::Result<std::string> result) {
  if (!result) {
    Fail(id, MakeError(Code::internal, "The result of " + std::string(method) +
                                           " could not be written: " + errorMessage(result.error())));
    return;
  }
  Outgoing m;
  m.id = std::string(id);
  m.result = std::move(*result);
  auto line = m.Encode();
  if (!line) {
    Fail(id, MakeError(Code::internal, "The result of " + std::string(method) +
                                           " could not be written: " + errorMessage(line.error())));
    return;
  }
  if (line->size() > limit_) {
    auto n = static_cast<int64_t>(line->size());
    Fail(id, InputTooLong("The result of " + std::string(method) + " is " + std::to_string(n) +
                              " bytes, over the protocol's limit of " + std::to_string(limit_),
                          static_cast<int64_t>(limit_), n, "bytes"));
    return;
  }
  WriteLine(std::move(*line));
}

void LineWriter::Fail(std::string_view id, const RPCError& error) {
  auto line = Outgoing::failure(std::string(id), error).Encode();
  if (!line) {
    // The error's own data cannot be written: send it without.
    RPCError bare{error.code, error.message, std::nullopt};
    line = Outgoing::failure(std::string(id), bare).Encode();
  }
  if (!line) {
    log_("[engine] could not encode a response message");
    return;
  }
  WriteLine(std::move(*line));
}

void LineWriter::Notify(std::string_view method, core::Result<std::string> params) {
  std::optional<std::string> line;
  if (params) {
    Outgoing m;
    m.method = std::string(method);
    m.params = std::move(*params);
    if (auto encoded = m.Encode()) line = std::move(*encoded);
  }
  if (!line) {
    log_("[engine] could not encode a " + std::string(method) + " message");
    return;
  }
  if (line->size() > limit_) {
    log_("[engine] dropped a " + std::string(method) + " message of " +
         std::to_string(line->size()) + " bytes, over the protocol's limit of " +
         std::to_string(limit_));
    return;
  }
  WriteLine(std::move(*line));
}

bool LineWriter::WriteRaw(std::string_view line) { return WriteLine(std::string(line)); }

bool LineWriter::WriteLine(std::string line) {
  line += '\n';
  std::lock_guard lock(mu_);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace lumbra::engine::protocol
