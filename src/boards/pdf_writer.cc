// The PDF file's objects: stream bodies, image objects and the layout of the
// file with its cross-reference table.
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "boards/pdf_internal.h"
#include "core/format.h"
#include "safeimage/vips_error.h"
#include "safeimage/vips_start.h"

namespace lumbra::boards::internal {

namespace {

// The header: the version, then a comment of four bytes above 127 that marks
// the file as binary to programs that guess.
constexpr char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
static_assert(sizeof kHeader - 1 == 15);

// Each entry of the cross-reference table is exactly this long.
constexpr size_t kXrefEntry = 20;

constexpr int kJpegQuality = 90;

core::Result<std::string> Deflate(std::string_view data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), data.size(),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return core::Fail("boards: cannot compress a PDF stream");
  }
  out.resize(size);
  return out;
}

core::Result<std::string> Jpeg(const std::string& rgb, int w, int h) {
  if (auto started = safeimage::StartVips(); !started) return core::Fail(started.error());
  const char* kLabel = "boards: cannot encode the picture as JPEG";
  VipsImage* image = vips_image_new_from_memory(rgb.data(), rgb.size(), w, h, 3, VIPS_FORMAT_UCHAR);
  if (image == nullptr) return core::Fail(safeimage::TakeVipsError(kLabel));
  void* bytes = nullptr;
  size_t size = 0;
  const int failed =
      vips_jpegsave_buffer(image, &bytes, &size, "Q", kJpegQuality, "strip", TRUE, nullptr);
  g_object_unref(image);
  if (failed != 0) return core::Fail(safeimage::TakeVipsError(kLabel));
  std::string out(static_cast<const char*>(bytes), size);
  g_free(bytes);
  return out;
}

}  // namespace

core::Result<std::string> stream(std::string_view entries, std::string_view data, bool compress) {
  std::string deflated;
  std::string dict(entries);
  if (compress) {
    auto d = Deflate(data);
    if (!d) return core::Fail(d.error());
    deflated = std::move(*d);
    data = deflated;
    dict += " /Filter /FlateDecode";
  }
  std::string body = "<<" + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n";
  body.reserve(body.size() + data.size() + 11);
  body += data;
  body += "\nendstream";
  return body;
}

void pdfWriter::reserve(int n) { objs.resize(objs.size() + n); }

void pdfWriter::set(int n, std::string body) { objs[n - 1] = std::move(body); }

int pdfWriter::add(std::string body) {
  objs.push_back(std::move(body));
  return static_cast<int>(objs.size());
}

core::Result<int> pdfWriter::image(const imgfit::RGBA& pic) {
  if (!pic.Valid()) {
    return core::Fail(core::Errorf("boards: not a whole %dx%d picture of %d bytes", pic.Width,
                                   pic.Height, pic.Pix.size()));
  }
  const size_t n = static_cast<size_t>(pic.Width) * pic.Height;
  std::string rgb(n * 3, '\0'), alpha(n, '\0');
  bool opaque = true;
  const uint8_t* px = pic.Pix.data();
  char* out = rgb.data();
  if (!pic.Premultiplied) {
    for (size_t i = 0; i < n; ++i, px += 4, out += 3) {
      out[0] = static_cast<char>(px[0]);
      out[1] = static_cast<char>(px[1]);
      out[2] = static_cast<char>(px[2]);
      alpha[i] = static_cast<char>(px[3]);
      opaque &= px[3] == 255;
    }
  } else {
    for (size_t i = 0; i < n; ++i, px += 4, out += 3) {
      const unsigned a = px[3];
      for (int c = 0; c < 3; ++c) {
        unsigned v = px[c];
        // Colours are divided back out by their alpha; a colour brighter
        // than its alpha allows (a malformed picture) is held to 255.
        if (a > 0 && a < 255) v = std::min(255u, v * 255 / a);
        out[c] = static_cast<char>(v);
      }
      alpha[i] = static_cast<char>(a);
      opaque &= a == 255;
    }
  }
  const std::string common = core::Sprintf(
      " /Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8", pic.Width,
      pic.Height);
  if (opaque) {
    auto jpeg = Jpeg(rgb, pic.Width, pic.Height);
    if (!jpeg) return core::Fail(jpeg.error());
    auto body = stream(common + " /ColorSpace /DeviceRGB /Filter /DCTDecode", *jpeg, false);
    if (!body) return core::Fail(body.error());
    return add(std::move(*body));
  }
  auto mask = stream(common + " /ColorSpace /DeviceGray", alpha, true);
  if (!mask) return core::Fail(mask.error());
  const int mask_obj = add(std::move(*mask));
  auto color = stream(common + core::Sprintf(" /ColorSpace /DeviceRGB /SMask %d 0 R", mask_obj),
                      rgb, true);
  if (!color) return core::Fail(color.error());
  return add(std::move(*color));
}

std::string pdfWriter::finish() const {
  size_t size = sizeof kHeader + 128 + objs.size() * (kXrefEntry + 24);
  for (const std::string& body : objs) size += body.size();
  std::string out;
  out.reserve(size);
  out += kHeader;
  std::vector<size_t> offsets;
  offsets.reserve(objs.size());
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n";
    out += objs[i];
    out += "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[kXrefEntry + 1];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out.append(entry, kXrefEntry);
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace lumbra::boards::internal
