#include "core/error.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace lumbra::core {

Error::Error(std::string message)
    : data_(std::make_shared<Data>(Data{std::move(message), {}, {}, nullptr})) {}

Error::Error(std::string message, std::string code)
    : data_(std::make_shared<Data>(
          Data{std::move(message), std::move(code), {}, nullptr})) {}

Error Error::Sentinel(std::string message) { return Error(std::move(message)); }

std::string_view Error::Code() const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (!e->data_->code.empty()) return e->data_->code;
  }
  return {};
}

Error Error::Clone() const { return Error(std::make_shared<Data>(*data_)); }

Error Error::WithCode(std::string code) const {
  Error e = Clone();
  e.Mutable().code = std::move(code);
  return e;
}

Error Error::WithCause(const Error& cause) const {
  Error e = Clone();
  e.Mutable().cause = std::make_shared<const Error>(cause);
  return e;
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->data_ == target.data_) return true;
  }
  return false;
}

Error Wrap(const Error& cause, std::string_view prefix) {
  std::string message(prefix);
  message += ": ";
  message += cause.Message();
  return WrapAs(cause, std::move(message));
}

Error WrapAs(const Error& cause, std::string message) {
  return Error(std::move(message)).WithCause(cause);
}

Error ErrorFromException(std::string_view where) {
  std::string text;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    text = "out of memory";
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown exception";
  }
  if (where.empty()) return Error(std::move(text));
  return Error(std::string(where) + ": " + text);
}

const Error ErrNotFound = Error::Sentinel("not found");
const Error ErrAlreadyExists = Error::Sentinel("already exists");
const Error ErrInvalidRequest = Error::Sentinel("invalid request");
const Error ErrBusy = Error::Sentinel("busy");
const Error ErrCancelled = Error::Sentinel("cancelled");
const Error ErrLicenceNotAccepted = Error::Sentinel("licence not accepted");
const Error ErrModelNotDownloaded = Error::Sentinel("model not downloaded");
const Error ErrEngineUnavailable = Error::Sentinel("engine unavailable");
const Error ErrNotSupported = Error::Sentinel("not supported");
const Error ErrNewerVersion =
    Error::Sentinel("upgraded by a newer version of Lumbra");
const Error ErrLibraryClosed = Error::Sentinel("library closed");
const Error ErrDeadlineExceeded = Error::Sentinel("context deadline exceeded");

}  // namespace lumbra::core
