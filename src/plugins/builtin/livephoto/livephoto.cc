#include "plugins/builtin/livephoto/livephoto.h"

namespace lumbra::plugins::builtin::livephoto {

api::Manifest Plugin::Manifest() const {
  api::Manifest m;
  m.ID = kID;
  m.Version = "1.0.0";
  m.Kind = "format";
  m.Name = {{"en", "Live Photos"}, {"zh-Hans", "Live Photo"}};
  m.Description = {
      {"en",
       "Imports a photo and its short movie (as Photos exports them, AirDrop, "
       "a watched folder) as one Live Photo when both carry Apple's same "
       "identifier, plays it in the grid and on its page, and finds pairs "
       "already in the library."},
      {"zh-Hans",
       "导入时把带有同一 Apple 标识的照片和短视频（照片 App "
       "导出的原件、隔空投送、监听文件夹）合成一个 Live "
       "Photo，在网格和详情页里播放；也能找出库里已有的成对文件合并。"}};
  m.Icon = "live-photo";
  m.Hue = "#c7820a";
  m.Badge = "LIVE";
  m.Accepts.Kinds = {"image", "video"};
  m.Accepts.Exts = {"heic", "heif", "jpg", "jpeg", "mov"};
  m.Output = "none";
  m.Permissions = {"items.read", "items.write-meta", "items.create"};
  return m;
}

core::Result<api::Result> Plugin::Run(const core::Context&,
                                      const api::Run&) const {
  return core::Fail(core::ErrNotSupported);
}

}  // namespace lumbra::plugins::builtin::livephoto
