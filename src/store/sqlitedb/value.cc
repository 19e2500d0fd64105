#include "store/sqlitedb/value.h"

#include <ostream>

#include "core/format.h"

namespace lumbra::store::sqlitedb {

std::string DebugString(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "NULL"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      return core::FormatFloat(d, 'g', -1);
    }
    std::string operator()(const std::string& s) const {
      return core::Quote(s);
    }
    std::string operator()(const Bytes& b) const {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "x'";
      for (uint8_t c : b) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      return out + "'";
    }
  };
  return std::visit(Visitor{}, v.data());
}

void PrintTo(const Value& v, std::ostream* os) { *os << DebugString(v); }

}  // namespace lumbra::store::sqlitedb
