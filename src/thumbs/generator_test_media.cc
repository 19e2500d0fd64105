#include "thumbs/generator_test_media.h"

#include <cstdio>
#include <fstream>

#include "childproc/run.h"
#include "core/context.h"
#include "core/format.h"
#include "imgfit/picture.h"
#include "platform/encode.h"
#include "platform/picture.h"
#include "platform/picture_decode.h"

namespace lumbra::thumbs::thumbtest {

void PictureFile(const std::string& path, int w, int h, bool half_transparent,
                 const char* type) {
  imgfit::RGBA pic;
  pic.Width = w;
  pic.Height = h;
  pic.Pix.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pic.Pix[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / w);
      p[1] = static_cast<uint8_t>(y * 255 / h);
      p[2] = 90;
      p[3] = 255;
    }
  }
  if (half_transparent) pic.Pix[(static_cast<size_t>(h / 2) * w + w / 2) * 4 + 3] = 128;
  auto image = platform::FromRGBA(pic);
  if (!image) return;
  auto bytes = platform::Encode(*image, type, 0, 0.9);
  if (bytes) std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
}

std::pair<int, int> SizeOf(const std::string& path) {
  auto image = platform::DecodeFile(path);
  if (!image) return {0, 0};
  auto size = image->Size();
  return {size.W, size.H};
}

std::string Ffmpeg() {
  auto found = childproc::LookPath("ffmpeg");
  return found ? *found : std::string();
}

bool MakeMedia(const std::string& path, const std::vector<std::string>& args) {
  childproc::Command cmd;
  cmd.path = Ffmpeg();
  if (cmd.path.empty()) return false;
  cmd.args = {"-v", "error", "-nostdin"};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  cmd.args.push_back("-y");
  cmd.args.push_back(path);
  return childproc::Run(core::Context::Background(), cmd, nullptr).has_value();
}

std::string OnePagePDF() {
  const std::string content = "0.2 0.4 0.8 rg 50 50 500 300 re f\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 400] /Contents 4 0 R "
      ">>",
      core::Sprintf("<< /Length %d >>\nstream\n%sendstream",
                    static_cast<int>(content.size()), content),
  };
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += core::Sprintf("%d 0 obj\n%s\nendobj\n", static_cast<int>(i + 1),
                         objects[i]);
  }
  const size_t xref = out.size();
  out += core::Sprintf("xref\n0 %d\n0000000000 65535 f \n",
                       static_cast<int>(objects.size() + 1));
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += core::Sprintf("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n",
                       static_cast<int>(objects.size() + 1),
                       static_cast<int>(xref));
  return out;
}

}  // namespace lumbra::thumbs::thumbtest
