#include "app/run.h"

#include "app/app_internal.h"
#include "app/main_loop.h"
#include "app/version.h"
#include "core/format.h"
#include "core/log.h"

namespace lumbra::app {

int Run(std::string_view user_data, std::string_view data,
        std::string_view resources, std::string_view logs) {
  App main;
  main.connectShell(logs);

  MainLoop& loop = Framework();
  loop.OnReady([&] {
    core::Log(core::kInfo,
              core::Sprintf("ready: Lumbra %s, data folder %s, resources %s",
                            Version(), data, resources));
  });
  loop.OnQuit([&] { main.closeShell(); });
  loop.Run();
  return 0;
}

}  // namespace lumbra::app
