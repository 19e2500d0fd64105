// The library domain: the one object that holds every library-level service
// of one data folder, opens them in a fixed order and closes them again.
//
// Services that later parts of the program provide (the model licence gate,
// link tools, format components, web capture, the model hub client, tools and
// external plugins, the family of apps) are absent
// here; the job kinds they own are registered with executors that fail their
// jobs "unavailable". The AI pipeline is a stand-in that does nothing (see
// ai.h); the transcripts service runs, and without an engine host its jobs
// end "engine_unavailable".
#ifndef LUMBRA_DOMAIN_LIBRARY_H_
#define LUMBRA_DOMAIN_LIBRARY_H_

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "domain/ai.h"
#include "domain/followups.h"
#include "domain/gpu.h"
#include "domain/pool.h"
#include "jobs/options.h"
#include "library/manager/manager.h"

namespace lumbra::store::sqlitestore {
class Store;
}  // namespace lumbra::store::sqlitestore
namespace lumbra::settings {
class Store;
}  // namespace lumbra::settings
namespace lumbra::jobs {
class Scheduler;
class Sched;
}  // namespace lumbra::jobs
namespace lumbra::engine {
class Supervisor;
class Gate;
}  // namespace lumbra::engine
namespace lumbra::thumbs {
class Generator;
}  // namespace lumbra::thumbs
namespace lumbra::ffmpeg {
class ToolCache;
}  // namespace lumbra::ffmpeg
namespace lumbra::media {
struct Prober;
}  // namespace lumbra::media
namespace lumbra::preview {
class Service;
}  // namespace lumbra::preview
namespace lumbra::thumbstrip {
class Service;
}  // namespace lumbra::thumbstrip
namespace lumbra::appnap {
class Jobs;
}  // namespace lumbra::appnap
namespace lumbra::diskguard {
class Watch;
}  // namespace lumbra::diskguard
namespace lumbra::linkwatch {
class Service;
}  // namespace lumbra::linkwatch
namespace lumbra::jobs {
class Tasks;
}  // namespace lumbra::jobs

namespace lumbra::domain {

// What Open takes besides the folders; every field may be left empty.
struct Options {
  // A scheduler to use instead of making one; not owned, must outlive the
  // domain. Null: Open makes one over the app database.
  jobs::Scheduler* Sched = nullptr;
  // The folder under which new libraries are made; empty: DefaultLibraryRoot.
  std::string Root;
  // The application's version, written into libraries and backups.
  std::string AppVersion;
  // Shows a path in the file manager.
  std::function<core::Result<void>(const std::string& path)> Reveal;
  // The clock; empty: the system clock.
  std::function<core::Time()> Now;
  // The timer of the background work's waits; empty: the real clock.
  jobs::AfterFunc After;
};

// The power and memory conditions that pause AI work.
struct Conditions {
  bool OnBattery = false;
  bool LowPower = false;
  int Thermal = 0;  // 0 nominal, 1 fair, 2 serious, 3 critical
  bool MemoryTight = false;
};
using ConditionsFunc = std::function<Conditions()>;
// Keeps the machine awake for reason until the returned function is called.
using KeepAwakeFunc = std::function<std::function<void()>(std::string_view reason)>;

class Library;
class Backups;

// Builds the whole domain over the data folder (made when missing) and the
// cache folder. The only failure is the app database failing to open; its
// error is returned unchanged and nothing else is built.
core::Result<std::unique_ptr<Library>> Open(std::string_view data_dir,
                                            std::string_view cache_dir,
                                            Options opts = {});

class Library {
 public:
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // Closes what Close closes when it was not called; stops the automation.
  ~Library();

  // ---- Built by Open, in this order of fields ----

  // The app database kov.db of the data folder.
  std::unique_ptr<store::sqlitestore::Store> Store;
  // Every library of the data folder.
  library::ManagerPtr Libraries;
  // Makes item thumbnails.
  std::shared_ptr<thumbs::Generator> Thumbnails;
  // The located FFmpeg tools.
  std::shared_ptr<ffmpeg::ToolCache> FFmpeg;
  // Media probing.
  std::shared_ptr<media::Prober> Prober;
  // Preview copies, strips, waveform peaks and their caches.
  std::shared_ptr<preview::Service> Previews;
  // The in-process event bus.
  std::unique_ptr<core::Bus> Bus;
  // The settings document.
  std::unique_ptr<settings::Store> Settings;
  // The job scheduler: Options::Sched or own_sched_.
  jobs::Scheduler* Sched = nullptr;
  // Frame strips of videos.
  std::shared_ptr<thumbstrip::Service> Thumbs;
  std::string CacheDir;
  std::string DataDir;
  // Where the import of another program's library starts looking; empty:
  // the home folder. Never filled by Open.
  std::string EagleHome;
  // The background AI pipeline and the transcripts service.
  std::shared_ptr<Pipeline> AI;
  std::shared_ptr<TranscriptService> Transcripts;
  // The low-disk watch.
  std::unique_ptr<diskguard::Watch> Disk;
  // The watcher of the files of linked items; started with the automation.
  std::unique_ptr<linkwatch::Service> LinkWatch;

  // ---- Open and close ----

  friend core::Result<std::unique_ptr<Library>> Open(std::string_view data_dir,
                                                     std::string_view cache_dir,
                                                     Options opts);

  // Opens the libraries to open at start (the manager's Start): the one the
  // settings name, else the default library, made when missing.
  core::Result<void> OpenLibraries();

  // Starts the background automation; once, when the application is ready.
  void StartAutomation();
  // Cancels the automation and waits for its tasks; nothing when it was not
  // started. Called again it does nothing.
  void StopAutomation();
  // Stops the automation, ends the subscriptions and the background work,
  // closes the scheduler when the domain made it, then the library manager
  // and the app database (failures logged "library: %v"). Called again it
  // does nothing.
  void Close();

  // ---- Set by the application after Open (guarded) ----

  void SetConditions(ConditionsFunc fn);
  void SetKeepAwake(KeepAwakeFunc fn);
  // The conditions now; the zero conditions before SetConditions.
  Conditions CurrentConditions() const;
  // Keeps the machine awake for reason; a release that does nothing before
  // SetKeepAwake.
  std::function<void()> KeepAwake(std::string_view reason) const;

  // ---- The engine gate and the gpu jobs ----

  // Wraps sup (which must outlive the domain) in a gate with 2 media slots,
  // unless it is one already; keeps and returns the gate.
  engine::Supervisor* GateEngine(engine::Supervisor* sup);
  // The kept gate; null before GateEngine.
  engine::Supervisor* MediaSupervisor() const;
  // True while a job of lane "gpu" is waiting, queued or running.
  bool GpuBusy() const;

  // ---- Backups (backups.cc) ----

  // The library's waiting, queued or running backup job, else a new manual one.
  core::Result<std::string> BackupNow(const core::Context& ctx, std::string_view library_id);
  // The id of the library's waiting, queued or running backup job; empty when none.
  std::string BackupRunning(const core::Context& ctx, std::string_view library_id);
  // Wakes the backup schedule; never waits.
  void KickBackups();

  // ---- AI and transcripts ----

  // The models of the AI pipeline and whether each is ready, from the
  // settings and the model store now.
  AIModelSet AIModels() const;
  // The models of transcripts, each ready when downloaded.
  TranscriptModelSet TranscriptModels() const;
  // How many of the items the AI pipeline will read: all of them when the
  // embedding model is ready, otherwise 0. Queues nothing.
  int queueAI(std::string_view library_id,
              const std::vector<std::string>& item_ids) const;

 private:
  Library(std::string data_dir, std::string cache_dir, Options opts);

  // The steps of Open, in order.
  core::Result<void> openAppDatabase();        // 1
  void makeBus();                              // 2
  void openSettings();                         // 3
  void watchHubSettings();                     // 4
  void openLicences();                         // 5
  void openScheduler();                        // 6
  void trackGpuJobs();                         // 7
  void holdWhileWorking();                     // 8
  void registerModelDownload();                // 9
  void openLinkTools();                        // 10
  void openFormats();                          // 11
  void openFrameStrips();                      // 12
  void newLibraries();                         // 13, below
  void newDisk();                              // 14
  // The library services of step 13, in order.
  void openManager();                          // 13.1
  void newMedia();                             // 13.2
  void newThumbnails();                        // 13.3
  void newLookMatch();                         // 13.4
  void newBackups();                           // 13.5
  void newImporter();                          // 13.6
  void newAI();                                // 13.7, ends with newTranscripts
  void newTranscripts();
  void newLinkWatch();                         // 13.8
  void newTools();                             // 13.9
  void watchFormats();                         // 13.10
  void newPlugins();                           // 13.11
  void subscribeWiring();                      // 13.12

  // The automation's tasks, each running until ctx ends.
  void keepLinkToolsFresh(const core::Context& ctx);
  void maintainLibraries(const core::Context& ctx);
  void scheduleBackups(const core::Context& ctx);
  void tickAI(const core::Context& ctx);
  void watchDisk(const core::Context& ctx);
  void watchGhostscript(const core::Context& ctx);
  void startLookMatch(const core::Context& ctx);
  void startLinkWatch(const core::Context& ctx);
  // Runs fn(ctx) on a thread of the automation.
  void startTask(std::string_view name,
                 std::function<void(const core::Context&)> fn);

  // Registers the executor of a kind whose service is not in this build:
  // its jobs fail "unavailable" and are not retried.
  void registerUnavailable(std::string_view kind);
  // Keeps a bus subscription until Close.
  void keep(core::Unsubscribe unsubscribe);
  // Whether the model is in the model store, downloaded.
  bool downloaded(const ModelEntry& entry) const;
  // The ffmpeg program: the settings' media "ffmpeg", else the bundled one.
  std::string ffmpegPath() const;
  // The clock of Options, or the system's.
  core::Time now() const;
  // Waits d on the timer of Options; false when ctx ended first.
  bool sleep(const core::Context& ctx, jobs::Duration d) const;

  Options opts_;
  std::unique_ptr<jobs::Sched> own_sched_;
  std::vector<core::Unsubscribe> subscriptions_;
  // Runs the background work of the subscribers; joined at Close.
  std::unique_ptr<Pool> pool_;
  bool closed_ = false;

  mutable std::mutex later_mu_;  // guards conditions_, keep_awake_
  ConditionsFunc conditions_;
  KeepAwakeFunc keep_awake_;

  mutable std::mutex engine_mu_;  // guards gate_
  std::unique_ptr<engine::Gate> gate_;   // a gate made here
  engine::Gate* gate_view_ = nullptr;     // gate_, or the gate given

  GpuJobs gpu_jobs_;

  // The worker last seen ready in each engine role.
  std::shared_ptr<WorkerTable> workers_;

  std::mutex auto_mu_;  // guards stop_auto_, auto_ctx_, auto_tasks_
  std::function<void()> stop_auto_;
  std::optional<core::Context> auto_ctx_;
  std::vector<std::jthread> auto_tasks_;

  // Manager wiring and media jobs.
 public:
  // The library collected items go into: the collect shelf's library when
  // it is set and open; otherwise empty, the current library.
  std::string CollectInto() const;
  // Queues, on a background task, each item's thumbnail and then its probe,
  // in order; returns at once.
  void QueueImported(std::string_view library_id,
                     std::vector<std::string> item_ids);
  // Marks the thumbnails of the current library's items pending and makes
  // them again, even those whose job is still queued. Nothing without a
  // current library; the store's failure is returned.
  core::Result<void> RedoThumbs(const std::vector<std::string>& ids);
  // Sets the item's cover from a picture file (of the current library) and
  // makes its thumbnail again; nothing without a current library.
  core::Result<void> SetCover(std::string_view item_id,
                              std::string_view picture);
  // Removes the item's own cover and makes its thumbnail again.
  core::Result<void> ClearCover(std::string_view item_id);
  // Takes the frame of the video item at that time (0 for times at or
  // below 0) as its cover. "Lumbra's ffmpeg is missing (Settings → Tools)"
  // without a current library or ffmpeg; "ffmpeg: %w" when it ran out of
  // time; "ffmpeg: %v: %s" with its output when it failed.
  core::Result<void> CoverFromFrame(const library::Item& item, double seconds);
  // Holds (true) or lets go (false) the engine work below priority 10;
  // nothing before GateEngine.
  void HoldGPU(bool hold);

  // Turns the automatic look-alike matching on (there is no way back), and
  // checks the current library at once. Before it, changes schedule nothing.
  void StartLookMatch();

 private:
  // The follow-up jobs of items (the queued thumbnails and the outstanding
  // probes, each set under its own lock).
  std::unique_ptr<FollowJobs> follow_;

  // Backups.
  // The timer of Options, or one on the real clock.
  jobs::AfterFunc timer() const;
  // Step 8: the appnap tracker of running jobs, subscribed to "job.updated".
  void holdActivity();
  std::shared_ptr<appnap::Jobs> activity_;
  std::shared_ptr<Backups> backups_;

  // Disk watch and sweeps.
  // The folders the disk watch looks at: the data, cache and model folders
  // and the folders of the open libraries.
  std::vector<std::string> diskPaths() const;
  // Every sweep of leftovers, previews and compiled models, with logging;
  // run by the maintenance task.
  void sweepCaches();
  // Removes the compiled copies of a deleted model.
  void forgetCompiled(std::string_view model_id);

  // Linked files (linked.cc).
  friend class LinkedFilesTest;
  // Has the AI pipeline read the item again, unless its thumbnail is
  // pending (the thumbnail's success leads there).
  void reanalyse(std::string_view library_id, const library::Item& item);
  // Ends the watcher's tasks and those of its folder watches.
  void closeLinkWatch();
  // Runs the forwarding tasks of the folder watches.
  std::unique_ptr<jobs::Tasks> watch_tasks_;

  // Look-alike matching (lookmatch.cc).
  friend class LookMatchTest;
  struct LookTimers;
  // Checks the library kLookMatchDelay from now; a pending check of it is
  // pushed back instead. Nothing before StartLookMatch.
  void lookMatchSoon(std::string_view library_id);
  // Submits the library's "library.lookmatch" job when the matching is on,
  // the library is open, some picture is pending and none is queued.
  void lookMatchIfPending(std::string_view library_id);
  // Stops the pending checks; none starts afterwards.
  void closeLookMatch();
  std::shared_ptr<LookTimers> look_;
};

// How long after the last change of a library's items its look-alikes are
// checked.
inline constexpr std::chrono::seconds kLookMatchDelay{3};


// Opens the domain of the data folder with the user's cache folder (the
// folder "cache" inside the data folder when there is none) and Reveal
// showing the holding folder with xdg-open. Failure: "opening the database
// in %s: %w" with the data folder.
core::Result<std::unique_ptr<Library>> OpenStore(std::string_view data_dir,
                                                 std::string app_version = "");

// The folder under which new libraries are made: "Lumbra" in the user's
// pictures folder (XDG), else in "Pictures" under the home folder; without a
// home folder, under $TMPDIR (or "/tmp") instead.
std::string DefaultLibraryRoot();

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_LIBRARY_H_
