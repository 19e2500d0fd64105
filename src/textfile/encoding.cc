#include "textfile/encoding.h"

namespace lumbra::textfile {

std::string_view Name(Encoding e) {
  switch (e) {
    case Encoding::kUTF8:
      return "UTF-8";
    case Encoding::kUTF8BOM:
      return "UTF-8 (BOM)";
    case Encoding::kUTF16LE:
      return "UTF-16 LE";
    case Encoding::kUTF16BE:
      return "UTF-16 BE";
    case Encoding::kGB18030:
      return "GB18030";
    case Encoding::kBinary:
      break;
  }
  return "binary";
}

bool IsUTF8(Encoding e) {
  return e == Encoding::kUTF8 || e == Encoding::kUTF8BOM;
}

}  // namespace lumbra::textfile
