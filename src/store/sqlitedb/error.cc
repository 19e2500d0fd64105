#include "store/sqlitedb/error.h"

#include "core/format.h"

namespace lumbra::store::sqlitedb {

namespace {

// Extended result codes (sqlite3.h), written out to keep that header out of
// this file's users.
constexpr int kConstraint = 19;
constexpr int kConstraintCheck = 275;
constexpr int kConstraintForeignKey = 787;
constexpr int kConstraintNotNull = 1299;
constexpr int kConstraintPrimaryKey = 1555;
constexpr int kConstraintUnique = 2067;

}  // namespace

const core::Error ErrClosed =
    core::Error::Sentinel("sqlite: connection closed");

core::Error SqliteFailure(int code, int extended_code, std::string message) {
  std::string text = core::Sprintf("%s (%d)", message, extended_code);
  return core::Error(std::move(text))
      .WithDetails(SqliteError{code, extended_code, std::move(message)});
}

core::Error Wrap(std::string_view label, const core::Error& err) {
  const SqliteError* details = err.As<SqliteError>();
  // An error mapped once already keeps its mapping.
  bool mapped =
      err.Is(core::ErrAlreadyExists) || err.Is(core::ErrInvalidRequest);
  if (details != nullptr && !mapped) {
    const core::Error* sentinel = nullptr;
    switch (details->extended_code) {
      case kConstraintPrimaryKey:
      case kConstraintUnique:
        sentinel = &core::ErrAlreadyExists;
        break;
      case kConstraint:
      case kConstraintCheck:
      case kConstraintForeignKey:
      case kConstraintNotNull:
        sentinel = &core::ErrInvalidRequest;
        break;
      default:
        break;
    }
    if (sentinel != nullptr) {
      // The chain holds one error value: the sentinel is the cause that Is()
      // finds, the SQLite details ride on the new error.
      std::string text = core::Sprintf("%s: %s: %s", label, sentinel->Message(),
                                       err.Message());
      return core::WrapAs(*sentinel, std::move(text)).WithDetails(*details);
    }
  }
  return core::Errorf("%s: %w", label, err);
}

}  // namespace lumbra::store::sqlitedb
