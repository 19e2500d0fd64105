// The preview service of a data folder: turns the sound or video of a
// library item into something a web view plays (the file itself, a preview
// copy made by a background job, or a live copy that plays while it is being
// written), serves them under the "lumbramedia" scheme, and keeps the
// library's media caches (copies, waveform peaks, hover frames and strips)
// within their budgets.
#ifndef LUMBRA_PREVIEW_SERVICE_H_
#define LUMBRA_PREVIEW_SERVICE_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "core/timeutil.h"
#include "ffmpeg/peaks.h"
#include "ffmpeg/tool.h"
#include "jobs/executor.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"
#include "library/model/item.h"
#include "media/item_meta.h"
#include "media/plan.h"
#include "preview/scheme.h"

namespace lumbra::tokentable {
class Table;
}  // namespace lumbra::tokentable

namespace lumbra::preview {

// "preview: this file cannot be played".
extern const core::Error ErrCannotPlay;
// ErrCannotPlay + ": it did not play transcoded"; it also is ErrCannotPlay.
extern const core::Error ErrTranscodeFailed;

// A failed copy: "preview: the copy failed: " + the cause, which it wraps.
struct CopyError {
  core::Error Err;
};
core::Error NewCopyError(const core::Error& cause);

// What the service needs of an open library; the library domain adapts its
// own library to it.
class Library {
 public:
  virtual ~Library() = default;
  virtual std::string ID() const = 0;
  // The absolute path of the item's file.
  virtual std::string FilePath(const library::Item& item) const = 0;
  // The item; a missing one wraps core::ErrNotFound.
  virtual core::Result<library::Item> Item(const core::Context& ctx,
                                           std::string_view id) const = 0;
  // Stores record as the item's media record.
  virtual core::Result<void> SetItemMeta(const core::Context& ctx,
                                         std::string_view id,
                                         std::string_view record) = 0;
};
using LibraryPtr = std::shared_ptr<Library>;

// The open libraries of the data folder.
class Libraries {
 public:
  virtual ~Libraries() = default;
  // The open library holding the item (the only one when one is open).
  virtual LibraryPtr Holding(const core::Context& ctx,
                             std::string_view item) const = 0;
  virtual LibraryPtr Current() const = 0;
  virtual LibraryPtr ByID(std::string_view id) const = 0;
  // The open library whose folder holds path, else the current one.
  virtual LibraryPtr HoldingPath(std::string_view path) const = 0;
};

// A hover strip as the strip maker reads it back.
struct Sprite {
  std::string Image;  // the sheet
  int Count = 0;      // frames
  double Interval = 0;  // seconds between frames
};

// The hover strip maker (package thumbstrip), bound in by the library domain.
struct StripMaker {
  // Makes the strip of video (duration seconds) at base + ".jpg"/".json".
  std::function<core::Result<Sprite>(const core::Context& ctx,
                                     const std::string& base,
                                     const std::string& video, double duration)>
      Make;
  // The strip at base when it is usable.
  std::function<std::optional<Sprite>(const std::string& base)> Read;
  // The maker's "no ffmpeg" error, told apart by the strip job.
  std::optional<core::Error> NoFFmpeg;
};

struct Config {
  // The root of every preview cache.
  std::string CacheDir;
  std::shared_ptr<Libraries> Libs;
  // The ffmpeg to use; absent means ffmpeg::ErrNotSetUp.
  std::function<core::Result<std::shared_ptr<const ffmpeg::Tool>>(
      const core::Context&)>
      Tool;
  // The item's stored media record and whether it is fresh; required.
  std::function<core::Result<media::StoredMeta>(
      const core::Context&, const Library&, const library::Item&)>
      Meta;
  // Probes the item and stores its record; may be absent.
  std::function<core::Result<void>(const core::Context&, Library&,
                                   const library::Item&)>
      Probe;
  std::shared_ptr<jobs::Scheduler> Sched;
  // The size budget of one library's copies; 2 GiB when absent or ≤ 0.
  std::function<int64_t()> Limit;
  StripMaker Strips;
  // The title of a job of a kind.
  std::function<std::string(std::string_view kind)> Title;
  // Receives log lines; absent logs nothing.
  std::function<void(const std::string&)> Log;
  // The clock; the system clock when absent.
  std::function<core::Time()> Now;
  // The free-space check before a copy; diskguard::Room when absent.
  std::function<core::Result<void>(std::string_view path, int64_t need)> Room;
};

// What a web view plays for an item.
struct Source {
  std::string URL;  // empty while the copy must be waited for
  media::Plan Plan;
  bool Live = false;  // the URL plays a copy still being written
  std::string Job;    // the copy job; empty for a direct or finished source
  std::string Path;   // the file the URL serves
  std::string Copy;   // the final path of the copy being made
  double Duration = 0;

  bool Ready() const { return !URL.empty(); }
};

// The parameters of a "preview.proxy" job.
struct ProxyParams {
  std::string Library;
  std::string Item;
  std::string Input;
  std::string Output;
  media::Plan Plan;
  double Duration = 0;
};
core::Result<void> ReadParams(const core::Json& obj, ProxyParams& out);
std::string EncodeProxyParams(const ProxyParams& p);

// The parameters of a "preview.strip" job.
struct ItemParams {
  std::string Library;
  std::string Item;
};
core::Result<void> ReadParams(const core::Json& obj, ItemParams& out);

// The description of the hover strip job of an item, waiting for after.
jobs::Spec StripSpec(std::string_view library, std::string_view item,
                     std::vector<std::string> after);

// The copy path with ".live" put before its extension.
std::string LiveName(std::string_view path);

struct SweepThread;

class Service {
 public:
  explicit Service(Config cfg);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The cache root of a library: CacheDir/<id>, or CacheDir/_invalid when the
  // id is not one plain path element.
  std::string Root(std::string_view library) const;
  // The first 20 hex digits of the SHA-1 of path, size and modification
  // milliseconds; the file system's error when path cannot be examined.
  static core::Result<std::string> FileKey(const std::string& path);

  core::Result<Source> Open(const core::Context& ctx,
                            const library::Item& item);
  // Waits until the source's copy is finished.
  core::Result<void> Wait(const core::Context& ctx, const Source& src);
  // Lets go of a live source.
  void Release(const Source& src);
  // Stops the re-encode of a transcode source.
  core::Result<void> Cancel(const core::Context& ctx, const Source& src);
  // The next source to try after src did not play (media error code, 0 for
  // a stall).
  core::Result<Source> Unplayable(const core::Context& ctx,
                                  const library::Item& item, const Source& src,
                                  int code);
  // Empties the four cache folders of a library, keeping busy files.
  core::Result<void> Clear(std::string_view library);

  // ---- The media URL scheme ----
  // "lumbramedia://localhost/f/<token>/<escaped name>".
  core::Result<std::string> FileURL(const std::string& path);
  // Forgets the tokens of the paths in folder.
  void Forget(std::string_view folder);
  // Serves one request of the scheme.
  void Serve(const Request& req, ResponseWriter& w);
  Handler MakeHandler();

  // ---- Jobs ----
  std::shared_ptr<jobs::Executor> ProxyExecutor();
  std::shared_ptr<jobs::Executor> StripExecutor();

  // ---- Waveform peaks ----
  core::Result<ffmpeg::Peaks> Peaks(const core::Context& ctx,
                                    const std::string& media);

  // ---- Hover frames and strips ----
  core::Result<std::string> HoverFrame(const core::Context& ctx,
                                       const library::Item& item,
                                       double seconds, int side);
  std::optional<Sprite> Strip(const library::Item& item);

  // ---- Budgets and sweeps ----
  // Bytes and number of the library's finished copies.
  std::pair<int64_t, int> Usage(std::string_view library);
  // Brings the library's copies within the budget; the bytes removed.
  int64_t Sweep(std::string_view library);
  // Sweeps every library cache under CacheDir; things and bytes removed.
  std::pair<int, int64_t> SweepCaches(
      const std::function<bool(std::string_view)>& known, core::Time now);

  // Joins the background frame sweeps; further sweeps are not started.
  void Close();

 private:
  struct Making;
  struct PeaksCall;
  struct Failure {
    core::Error err;
    core::Time at;
  };

  core::Time Now() const;
  void Logf(const std::string& line) const;
  core::Result<std::shared_ptr<const ffmpeg::Tool>> FindTool(
      const core::Context& ctx) const;
  core::Result<LibraryPtr> HoldingLib(const core::Context& ctx,
                                      const library::Item& item) const;
  core::Result<LibraryPtr> CurrentLib(std::string_view id) const;
  core::Result<LibraryPtr> HoldingPathLib(std::string_view path) const;
  core::Result<media::Plan> ItemPlan(const core::Context& ctx, Library& lib,
                                     const library::Item& item);
  core::Result<Source> OpenPlan(const core::Context& ctx, const Library& lib,
                                const media::Plan& plan,
                                const library::Item& item);
  core::Result<Source> StreamStalled(const core::Context& ctx,
                                     const Library& lib,
                                     const library::Item& item,
                                     const Source& src, int code);
  // Under mu_.
  bool BusyLocked(const std::string& path) const;
  std::optional<core::Error> FailedLocked(const std::string& copy);
  void RememberLocked(const std::string& copy, const core::Error& err);
  bool Busy(const std::string& path);

  // Waits on cv_ until pred (under mu_) or ctx ends; true when pred holds.
  // Takes and gives back mu_ itself.
  bool WaitUntil(const core::Context& ctx, const std::function<bool()>& pred);

  // Copies.
  struct Submitted {
    std::string job;
    std::string live;
  };
  core::Result<Submitted> Submit(const core::Context& ctx,
                                 const std::string& library,
                                 const std::string& input,
                                 const std::string& copy,
                                 const library::Item& item,
                                 const media::Plan& plan);
  std::shared_ptr<Making> NewMakingLocked(const std::string& copy,
                                          const media::Plan& plan);
  core::Result<std::string> RunProxy(const core::Context& ctx,
                                     const jobs::Job& job,
                                     const jobs::ProgressFunc& progress);
  core::Result<void> MakeCopy(const core::Context& ctx, Making& m,
                              const jobs::ProgressFunc& progress,
                              const ProxyParams& p);
  void Finish(const std::string& copy, const std::shared_ptr<Making>& m,
              const std::optional<core::Error>& err);
  void UnheldLocked(const std::string& path);
  void SweepLive(const std::string& library);
  void RemoveStaleLive(const std::string& library);

  // The scheme.
  std::function<void()> Hold(const std::string& path);
  void ServeFile(const Request& req, ResponseWriter& w,
                 const std::string& path);
  void ServeLive(const Request& req, ResponseWriter& w,
                 const std::string& copy);

  // Peaks.
  core::Result<ffmpeg::Peaks> MakePeaks(const core::Context& ctx,
                                        const std::string& media,
                                        const std::string& file);

  // Strips and frames.
  core::Result<std::string> StripBase(std::string_view library,
                                      const std::string& file) const;
  core::Result<std::string> RunStrip(const core::Context& ctx,
                                     const jobs::Job& job,
                                     const jobs::ProgressFunc& progress);
  void StartFrameSweep(const std::string& library);
  void SweepFrames(const std::string& library);

  // Sweeps.
  std::pair<int, int64_t> SweepDerived(const std::string& library);
  std::pair<int, int64_t> SweepUnfinished(const std::string& library,
                                          core::Time now);
  bool BusyUnder(const std::string& folder);

  Config cfg_;
  std::unique_ptr<tokentable::Table> tokens_;

  mutable std::mutex mu_;
  std::condition_variable cv_;  // any change of a copy in flight
  std::map<std::string, std::shared_ptr<Making>> making_;
  std::map<std::string, int> serving_;
  std::map<std::string, std::shared_ptr<PeaksCall>> peaks_;
  std::map<std::string, Failure> failed_;
  std::map<std::string, bool> released_;
  std::map<std::string, core::Time> live_swept_;

  // Frame sweeps in the background, joined by Close.
  std::mutex sweeps_mu_;
  std::vector<SweepThread> sweeps_;
  bool closed_ = false;
};

}  // namespace lumbra::preview

#endif  // LUMBRA_PREVIEW_SERVICE_H_
