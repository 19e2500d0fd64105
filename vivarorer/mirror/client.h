// Release files published on GitHub, downloaded from whichever of GitHub and
// the maker's mirror answers faster: every source is asked at once, the first
// to deliver a lead of bytes wins, and the winner is watched while it
// finishes. No file is handed out before its SHA-256 matched.
#ifndef VIVARORER_MIRROR_CLIENT_H_
#define VIVARORER_MIRROR_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "vivarorer/mirror/http.h"

namespace vivarorer::mirror {

// "checksum mismatch": a file's digest is not the one asked for.
extern const lumbra::core::Error ErrChecksum;
// "the download stalled": the winner sent nothing for Client::Stall.
extern const lumbra::core::Error ErrStalled;
// "the download is too slow": the winner stayed below Client::MinRate.
extern const lumbra::core::Error ErrTooSlow;
// "another source was faster": a racer that lost.
extern const lumbra::core::Error ErrFaster;

// The details of a digest that did not match; the error's text is
// "<url>: checksum mismatch (got <digest>)" and it matches ErrChecksum.
struct ChecksumError {
  std::string URL;
  std::string Got;
  lumbra::core::Error ToError() const;
};

// The details of an answer other than the one expected; the text is
// "<url>: <status>".
struct StatusError {
  std::string URL;
  std::string Status;
  int Code = 0;
  lumbra::core::Error ToError() const;
};

// The errors of several sources, joined into one error by Joined.
struct JoinedErrors {
  std::vector<lumbra::core::Error> Errors;
};

// One error listing errs, each on its own line; it carries JoinedErrors and
// matches (core::Is) a checksum mismatch when one of them is one, else the
// first of them.
lumbra::core::Error Joined(const std::vector<lumbra::core::Error>& errs);

// True when err, or one of the errors it joins, is target.
bool AnyIs(const lumbra::core::Error& err, const lumbra::core::Error& target);

// One download.
struct FileOptions {
  std::string Dir;     // the folder that receives the file
  std::string SHA256;  // the expected digest, 64 hexadecimal digits
  int64_t Size = 0;    // the expected size; 0 when not known
  int64_t Limit = 0;   // the largest size accepted; below 1: 4 GiB
  std::function<void(int64_t done, int64_t total)> Progress;  // optional
};

// A downloaded file and the source that delivered it.
struct Fetched {
  std::string Path;
  std::string Base;
};

// A text found at a source (a release tag) and that source.
struct Found {
  std::string Value;
  std::string Base;
};

// The settings of a downloader; every zero value stands for its default.
struct Client {
  std::vector<std::string> Sources;  // empty: Sources("")
  // The HTTP client; required for any request.
  std::function<std::shared_ptr<HTTPClient>()> HTTP;
  std::function<void(const std::string&)> Logf;  // none: no logging
  int64_t Lead = 0;                              // 256 KiB
  std::chrono::milliseconds Stall{0};            // 20 s
  int64_t MinRate = 0;                           // 32768 bytes a second
  std::chrono::milliseconds RateWindow{0};       // 30 s

  // Downloads path (below each base) into opts.Dir as ".download-*" and
  // returns the file, which the caller then owns, and the source's base.
  // "mirror: <path>: no SHA-256 to check against" before any request when
  // the digest is not 64 characters; a ChecksumError, StatusError, size or
  // stall failure of each source otherwise, joined; the context's error
  // alone when it ended.
  lumbra::core::Result<Fetched> File(const lumbra::core::Context& ctx,
                                     std::string_view path,
                                     const FileOptions& opts) const;

  // The tag of the latest release of repo ("owner/name"), asked of every
  // source at once without following redirects: a redirect to
  // ".../releases/tag/<tag>" or a {"tag": ...} object. accept may reject
  // tags.
  lumbra::core::Result<Found> Latest(
      const lumbra::core::Context& ctx, std::string_view repo,
      const std::function<bool(std::string_view)>& accept) const;

  // The body of base + path, at most limit bytes ("<name> is larger than
  // <limit> bytes" naming the path's last element).
  lumbra::core::Result<std::string> Small(const lumbra::core::Context& ctx,
                                          std::string_view base,
                                          std::string_view path,
                                          int64_t limit) const;

  // The cleaned Sources, or Sources("") when none are set.
  std::vector<std::string> sources() const;
};

// Runs fn for every source at once; the first success wins and cancels the
// others. Each failure is listed as "<base>: <error>"; all failed: them
// joined. With one source, fn runs on the calling thread.
lumbra::core::Result<Found> Try(
    const lumbra::core::Context& ctx, const Client& client,
    const std::function<lumbra::core::Result<std::string>(
        const lumbra::core::Context&, const std::string& base)>& fn);

}  // namespace vivarorer::mirror

#endif  // VIVARORER_MIRROR_CLIENT_H_
