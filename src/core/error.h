// Errors as values: an Error carries its text, an optional snake_case machine
// code, optional typed details and the error it wraps.
#ifndef LUMBRA_CORE_ERROR_H_
#define LUMBRA_CORE_ERROR_H_

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace lumbra::core {

class Error {
 public:
  // An error with the given text.
  explicit Error(std::string message);
  // An error with the given text and machine code ("not_found", "internal").
  Error(std::string message, std::string code);

  // A sentinel error value, compared by identity through Is().
  static Error Sentinel(std::string message);

  // The full text of the error, with the texts of the errors it wraps.
  const std::string& Message() const { return data_->message; }
  // The first machine code found along the chain of wrapped errors.
  std::string_view Code() const;
  // The wrapped error, or nullptr.
  const Error* Cause() const { return data_->cause.get(); }

  // A copy carrying the given machine code.
  Error WithCode(std::string code) const;
  // A copy carrying typed details, reachable through As<T>().
  template <typename T>
  Error WithDetails(T details) const {
    Error e = Clone();
    e.Mutable().details = std::move(details);
    return e;
  }
  // A copy that wraps `cause` without changing this error's text (a typed error
  // whose text stands on its own but unwraps to a sentinel).
  Error WithCause(const Error& cause) const;

  // The first typed details of type T along the chain, or nullptr.
  template <typename T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (const T* d = std::any_cast<T>(&e->data_->details)) return d;
    }
    return nullptr;
  }

  // True when this error or one it wraps is `target` (the same value).
  bool Is(const Error& target) const;

  // The same value: a copy of a sentinel is still that sentinel.
  bool SameAs(const Error& other) const { return data_ == other.data_; }

 private:
  struct Data {
    std::string message;
    std::string code;
    std::any details;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<Data> data) : data_(std::move(data)) {}
  Error Clone() const;
  Data& Mutable() { return const_cast<Data&>(*data_); }

  std::shared_ptr<const Data> data_;
};

// A result: a value or an Error.
template <typename T>
using Result = std::expected<T, Error>;

// The error side of a Result, for `return Fail(err);`.
inline std::unexpected<Error> Fail(Error err) {
  return std::unexpected<Error>(std::move(err));
}
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

// True when err (or an error it wraps) is target.
inline bool Is(const Error& err, const Error& target) { return err.Is(target); }
template <typename T>
bool Is(const Result<T>& r, const Error& target) {
  return !r.has_value() && r.error().Is(target);
}

// The typed details of type T anywhere along err's chain, or nullptr.
template <typename T>
const T* As(const Error& err) {
  return err.As<T>();
}

// Wraps cause with a prefix: "prefix: cause". The cause stays reachable.
Error Wrap(const Error& cause, std::string_view prefix);

// An error whose text is `message` and which wraps `cause` (for texts where the
// cause stands in the middle, made with Errorf in format.h).
Error WrapAs(const Error& cause, std::string message);

// Shared error values, compared by identity through Is().
extern const Error ErrNotFound;
extern const Error ErrAlreadyExists;
extern const Error ErrInvalidRequest;
extern const Error ErrBusy;
extern const Error ErrCancelled;
extern const Error ErrLicenceNotAccepted;
extern const Error ErrModelNotDownloaded;
extern const Error ErrEngineUnavailable;
extern const Error ErrNotSupported;
extern const Error ErrNewerVersion;
extern const Error ErrLibraryClosed;
// A context whose deadline passed.
extern const Error ErrDeadlineExceeded;

// Runs fn and turns an escaping exception into an error, so that exceptions of
// the standard library and third-party libraries never cross a package's
// interface. `where` prefixes the error text.
template <typename F>
auto Guard(std::string_view where, F&& fn) -> decltype(fn());

Error ErrorFromException(std::string_view where);

template <typename F>
auto Guard(std::string_view where, F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (...) {
    return Fail(ErrorFromException(where));
  }
}

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_ERROR_H_
