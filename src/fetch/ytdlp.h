// Video and audio downloads behind web links, through the outside program
// yt-dlp run as a child process in a process group of its own: the command
// line, progress, a size watch, tries in other ways after passing failures,
// the written file and its subtitle files. Every failure is a URLError or
// the context's error.
#ifndef LUMBRA_FETCH_YTDLP_H_
#define LUMBRA_FETCH_YTDLP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::fetch {

// What to download and where.
struct VideoRequest {
  std::string Dir;                         // made (0755) when missing
  bool AudioOnly = false;                  // the audio alone
  int MaxHeight = 0;                       // highest video height; 0 any
  std::vector<std::string> Subtitles;      // languages of people's subtitles
  std::vector<std::string> AutoSubtitles;  // languages of automatic ones
  std::string Cookies;                     // cookies file; "" none
  std::string FFmpeg;                      // ffmpeg for merging; "" none
  int64_t MaxBytes = 0;                    // size limit; 0 none
  std::chrono::seconds MaxDuration{0};     // longest video; 0 any
};

// One subtitle file written beside the download.
struct SubtitleFile {
  std::string Path;
  std::string Language;  // the code as requested
  bool Auto = false;     // an automatic subtitle
};

// What a download wrote.
struct Downloaded {
  std::string Path;
  std::vector<SubtitleFile> Subtitles;
};

// Receives the fraction done, 0 to 1.
using VideoProgress = std::function<void(double)>;

// The runner; a plain value, copied per download.
struct YtDlp {
  std::string Path;        // the yt-dlp executable; "" means unavailable
  std::string Proxy;       // proxy URL; "" a direct connection
  bool AutoProxy = false;  // found automatically: may be dropped
  std::string JSRuntime;   // QuickJS executable; "" none passed
  // Waits before the second and later tries; absent: 2 s, 6 s.
  std::optional<std::vector<std::chrono::milliseconds>> Delays;
  std::function<void(const std::string&)> Logf;  // retry lines; none: quiet

  // Downloads the video (or audio) behind link into req.Dir as
  // "source.<ext>", with the requested subtitles as "source.<lang>.<ext>".
  // Files in Dir from before the call are never touched; files of a failed
  // try are deleted by the next. "url.no_ytdlp" without Path, "url.cookies"
  // for a cookies file over 1 MiB, "url.too_large" past MaxBytes,
  // "url.live", "url.ytdlp" with yt-dlp's error text; or the context's error.
  core::Result<Downloaded> Download(const core::Context& ctx,
                                    std::string_view link,
                                    const VideoProgress& progress,
                                    const VideoRequest& req) const;
};

// The "qjs" in the folder of the yt-dlp at path when it is a regular file
// with an execute bit; "" otherwise.
std::string JSRuntimeBeside(std::string_view path);

// yt-dlp's format selection for the request.
std::string Format(const VideoRequest& req);

namespace internal {

// The arguments of one try ("--" and the link last); proxy_config is the
// path of a private config file that carries the proxy, or "".
std::vector<std::string> Args(const YtDlp& y, std::string_view link,
                              const VideoRequest& req,
                              const std::vector<std::string>& way,
                              std::string_view proxy_config);

// The fraction of one "AS <done> <total> <estimate>" progress line, or
// nothing for a line that is not one or has no positive total.
std::optional<double> ProgressOf(std::string_view line);

// The URLError of a failed run from its standard error ("url.live" or
// "url.ytdlp"); fallback is the detail when nothing was written there.
core::Error ErrorOf(std::string_view stderr_text, std::string_view fallback);

// True for YouTube's public host names and their subdomains.
bool IsYouTubeHost(std::string_view host);

}  // namespace internal
}  // namespace lumbra::fetch

#endif  // LUMBRA_FETCH_YTDLP_H_
