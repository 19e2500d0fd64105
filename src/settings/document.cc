#include "settings/document.h"

namespace lumbra::settings {

Settings Defaults() {
  Settings s;
  s.Appearance.Theme = "system";
  s.Appearance.Scale = 1.0;
  s.Collect = DefaultCollect();
  s.Web = DefaultWeb();
  return s;
}

namespace internal {

void Normalize(Settings& s) {
  NormalizeAppearance(s.Appearance);
  NormalizeShared(s.Network, s.Models);
  NormalizeModels(s.Models);
  NormalizeEngine(s.Engine);
  NormalizeImport(s.Import);
  NormalizeSetup(s.Setup);
  NormalizeMedia(s.Media);
  NormalizeLibrary(s.Library);
  NormalizeBrowse(s.Browse);
  NormalizeAI(s.AI);
  NormalizeCollect(s.Collect);
  NormalizePlugins(s.Plugins);
  NormalizeReading(s.Reading);
}

}  // namespace internal
}  // namespace lumbra::settings
