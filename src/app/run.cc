#include "app/run.h"

#include <memory>
#include <string>

#include "app/app_internal.h"
#include "app/main_loop.h"
#include "app/stand_ins.h"
#include "app/version.h"
#include "core/format.h"
#include "core/log.h"
#include "domain/library.h"
#include "ffmpeg/inspect.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"

namespace lumbra::app {
namespace {

// Every job that ends is written to the general log with its id: a success
// as info, a failure as a warning with its reason.
core::Unsubscribe LogJobEnds(core::Bus* bus) {
  return core::On<jobs::Updated>(bus, [](const jobs::Updated& u) {
    const jobs::Job& job = u.Job;
    if (!u.Chunk.empty() || !jobs::Terminal(job.State)) return;
    if (job.State == jobs::kFailed && job.Err) {
      core::LogFrom("jobs", core::kWarning,
                    core::Sprintf("%s %s: %s", job.Kind, job.State, job.Err->Message),
                    job.ID);
    } else {
      core::LogFrom("jobs", core::kInfo, core::Sprintf("%s %s", job.Kind, job.State),
                    job.ID);
    }
  });
}

}  // namespace

int Run(std::string_view user_data, std::string_view data,
        std::string_view resources, std::string_view logs) {
  // The library domain of the data folder; without it nothing starts.
  auto opened = domain::OpenStore(data, std::string(Version()));
  if (!opened) {
    ShowFatal(opened.error());
    return 1;
  }
  std::unique_ptr<domain::Library> lib = std::move(*opened);
  ffmpeg::SetBundled(ffmpeg::FindBundled(resources));

  App main;
  main.connectShell(logs);
  core::Unsubscribe log_jobs = LogJobEnds(lib->Bus.get());

  MainLoop& loop = Framework();
  loop.OnReady([&] {
    if (auto started = lib->OpenLibraries(); !started) {
      core::Log(core::kError, core::Sprintf("library: %v", started.error()));
    }
    if (auto started = lib->Sched->Start(core::Context::Background()); !started) {
      core::Log(core::kError, core::Sprintf("jobs: %v", started.error()));
    }
    lib->StartAutomation();
    core::Log(core::kInfo,
              core::Sprintf("ready: Lumbra %s, data folder %s, resources %s",
                            Version(), data, resources));
  });
  loop.OnQuit([&] {
    // No job and no task of the automation outlives the databases it
    // writes: the scheduler closes first, then the automation, then the
    // libraries and the app database.
    if (auto closed = lib->Sched->Close(); !closed) {
      core::Log(core::kWarning, core::Sprintf("jobs: %v", closed.error()));
    }
    main.closeShell();
    lib->StopAutomation();
    log_jobs();
    lib->Close();
  });
  loop.Run();
  return 0;
}

}  // namespace lumbra::app
