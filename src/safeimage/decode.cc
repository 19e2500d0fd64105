#include "safeimage/decode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/format.h"
#include "safeimage/load.h"
#include "safeimage/registry.h"
#include "safeimage/stream_source.h"
#include "safeimage/vips_start.h"

namespace lumbra::safeimage {
namespace {

// A header read and checked, with what it still reads from.
struct Header {
  const Format* format = nullptr;
  std::string bytes;  // the whole input, when the format is read from memory
  std::optional<LazyPicture> lazy;  // declared after bytes: it may read them
};

// Opens the picture of `format` whose first bytes are `stream`'s head and
// checks its size. Nothing is decoded, and a size the first bytes declare is
// checked before anything more is read.
core::Result<void> ReadHeader(const Format& format, StreamSource& stream,
                              int64_t limit, Header& header) {
  header.format = &format;
  if (auto declared = DeclaredSize(format, stream.Head())) {
    if (auto ok = Check(declared->first, declared->second, limit); !ok) {
      return core::Fail(ok.error());
    }
  }
  if (format.stream_loader.empty()) {
    auto all = stream.ReadAll();
    if (!all) return core::Fail(all.error());
    header.bytes = std::move(*all);
    auto lazy = OpenBytes(format, header.bytes);
    if (!lazy) return core::Fail(lazy.error());
    header.lazy.emplace(std::move(*lazy));
  } else {
    auto lazy = OpenStream(format, stream);
    if (!lazy) return core::Fail(lazy.error());
    header.lazy.emplace(std::move(*lazy));
  }
  return Check(header.lazy->Width(), header.lazy->Height(), limit);
}

// Starts libvips and `stream`, and tells the format from the first bytes.
core::Result<const Format*> Begin(StreamSource& stream) {
  if (auto started = StartVips(); !started) return core::Fail(started.error());
  if (auto started = stream.Start(kHeadSize); !started) {
    return core::Fail(started.error());
  }
  const Format* format = Identify(stream.Head());
  if (format == nullptr) {
    return core::Fail(core::WrapAs(core::ErrNotSupported,
                                   "safeimage: unknown picture format"));
  }
  return format;
}

// Decodes bytes held in memory with the format's reader, within the limit.
core::Result<Picture> DecodeInMemory(const Format& format,
                                     std::string_view data, int64_t limit) {
  auto lazy = OpenBytes(format, data);
  if (!lazy) return core::Fail(lazy.error());
  if (auto ok = Check(lazy->Width(), lazy->Height(), limit); !ok) {
    return core::Fail(ok.error());
  }
  return lazy->Decode();
}

}  // namespace

std::map<std::string, FallbackDecoder>& Fallbacks() {
  static auto* const fallbacks = new std::map<std::string, FallbackDecoder>();
  return *fallbacks;
}

core::Result<Config> DecodeConfig(Reader& reader, int64_t limit) {
  StreamSource stream(reader);
  auto format = Begin(stream);
  if (!format) return core::Fail(format.error());
  Header header;
  if (auto ok = ReadHeader(**format, stream, limit, header); !ok) {
    return core::Fail(ok.error());
  }
  return Config{.color_model = header.lazy->ColorModel(),
                .bands = header.lazy->Bands(),
                .width = header.lazy->Width(),
                .height = header.lazy->Height(),
                .format = std::string(header.format->name)};
}

core::Result<Decoded> Decode(Reader& reader, int64_t limit) {
  StreamSource stream(reader);
  auto begun = Begin(stream);
  if (!begun) return core::Fail(begun.error());
  const Format& format = **begun;
  const auto fallback = Fallbacks().find(std::string(format.name));
  const bool has_fallback = fallback != Fallbacks().end();
  // A stream that cannot seek keeps what the header read, to be read whole
  // for the fallback afterwards.
  if (has_fallback) stream.Record();

  Header header;
  if (auto ok = ReadHeader(format, stream, limit, header); !ok) {
    return core::Fail(ok.error());
  }
  if (!has_fallback) {
    auto picture = header.lazy->Decode();
    if (!picture) return core::Fail(picture.error());
    return Decoded{std::move(*picture), std::string(format.name)};
  }

  // The header passed; now the whole input, decoded from memory.
  header.lazy.reset();
  std::string data = std::move(header.bytes);
  if (data.empty()) {
    auto all = stream.ReadAll();
    if (!all) return core::Fail(all.error());
    data = std::move(*all);
  }
  auto picture = DecodeInMemory(format, data, limit);
  if (picture) return Decoded{std::move(*picture), std::string(format.name)};
  auto rescued = fallback->second(data);
  if (!rescued) return core::Fail(picture.error());
  return Decoded{std::move(*rescued), std::string(format.name)};
}

core::Result<Decoded> DecodeBytes(std::string_view data, int64_t limit) {
  BytesReader reader(data);
  return Decode(reader, limit);
}

core::Result<Decoded> DecodeFile(const std::string& path, int64_t limit) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    core::Error error(core::Sprintf("open %s: %s", path, std::strerror(err)));
    return core::Fail(err == ENOENT ? error.WithCause(core::ErrNotFound)
                                    : error);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  FileReader reader(fd, path);
  return Decode(reader, limit);
}

}  // namespace lumbra::safeimage
