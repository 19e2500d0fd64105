// smart-folders.json: the library-folder file that mirrors the smart folders
// and saved filters, written from the database after each of their changes
// and read back by a repair.
#ifndef LUMBRA_LIBRARY_SIDECAR_SMART_TEXT_H_
#define LUMBRA_LIBRARY_SIDECAR_SMART_TEXT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The most bytes of smart-folders.json a repair reads.
inline constexpr int64_t kSmartFileLimit = 32 << 20;

// Where a repair step puts its statements: the repair's statement batch,
// which runs them in order in transactions of at most 500.
using StatementSink = std::function<void(store::sqlitedb::Statement)>;

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_SIDECAR_SMART_TEXT_H_
