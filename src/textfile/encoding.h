// The encodings a plain-text document is recognised in.
#ifndef LUMBRA_TEXTFILE_ENCODING_H_
#define LUMBRA_TEXTFILE_ENCODING_H_

#include <cstdint>
#include <string_view>

namespace lumbra::textfile {

enum class Encoding : uint8_t {
  kUTF8 = 0,     // "UTF-8"
  kUTF8BOM = 1,  // "UTF-8 (BOM)"
  kUTF16LE = 2,  // "UTF-16 LE"
  kUTF16BE = 3,  // "UTF-16 BE"
  kGB18030 = 4,  // "GB18030"
  kBinary = 5,   // "binary"
};

// The encoding's name as shown to users: "UTF-8", "UTF-8 (BOM)", "UTF-16 LE",
// "UTF-16 BE", "GB18030" or "binary" (also for values out of range).
std::string_view Name(Encoding e);

// True for UTF-8 with or without a byte-order mark.
bool IsUTF8(Encoding e);

}  // namespace lumbra::textfile

#endif  // LUMBRA_TEXTFILE_ENCODING_H_
