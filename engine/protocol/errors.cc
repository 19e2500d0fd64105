#include "engine/protocol/errors.h"

#include <utility>

#include "engine/protocol/constants.h"

namespace lumbra::engine::protocol {

const std::set<std::string, std::less<>>& Code::all() {
  static const auto* codes = new std::set<std::string, std::less<>>{
      std::string(badRequest),        std::string(methodNotFound),
      std::string(notInitialized),    std::string(protocolMismatch),
      std::string(unsupported),       std::string(modelNotDownloaded),
      std::string(modelLoadFailed),   std::string(licenceRequired),
      std::string(oom),               std::string(busy),
      std::string(cancelled),         std::string(internal),
      std::string(inputTooLong),      std::string(fileNotFound),
      std::string(unsupportedMedia),  std::string(permissionDenied),
      std::string(deviceUnavailable), std::string(contextTooLong),
      std::string(diskFull),          std::string(watchdog),
      std::string(timeout),           std::string(memoryPressure),
  };
  return *codes;
}

RPCError MakeError(std::string_view code, std::string message) {
  return RPCError{std::string(code), std::move(message), std::nullopt};
}

namespace {

RPCError WithData(std::string_view code, std::string message, JSONValue::Object data) {
  return RPCError{std::string(code), std::move(message), JSONValue(std::move(data))};
}

}  // namespace

RPCError BadRequest(std::string message) { return MakeError(Code::badRequest, std::move(message)); }

RPCError Unsupported(std::string message, std::string capability) {
  return WithData(Code::unsupported, std::move(message), {{"capability", std::move(capability)}});
}

RPCError NotDownloaded(std::string message, std::string model, std::vector<std::string> missing) {
  JSONValue::Array names(missing.begin(), missing.end());
  return WithData(Code::modelNotDownloaded, std::move(message),
                  {{"model", std::move(model)}, {"missing", std::move(names)}});
}

RPCError LoadFailed(std::string message) {
  return MakeError(Code::modelLoadFailed, std::move(message));
}

RPCError InputTooLong(std::string message, int64_t limit, int64_t actual, std::string unit) {
  return WithData(Code::inputTooLong, std::move(message),
                  {{"limit", limit}, {"actual", actual}, {"unit", std::move(unit)}});
}

RPCError FileNotFound(std::string message, std::string path) {
  return WithData(Code::fileNotFound, std::move(message), {{"path", std::move(path)}});
}

RPCError UnsupportedMedia(std::string message, std::string path) {
  return WithData(Code::unsupportedMedia, std::move(message), {{"path", std::move(path)}});
}

RPCError MemoryPressureError(std::string message, int64_t available, int64_t needed) {
  return WithData(Code::memoryPressure, std::move(message),
                  {{"available", available}, {"needed", needed}});
}

RPCError Cancelled() { return MakeError(Code::cancelled, "Cancelled"); }

RPCError ProtocolMismatch() {
  return WithData(Code::protocolMismatch,
                  "This engine speaks protocol " + std::to_string(protocolVersion),
                  {{"supported", JSONValue::Array{JSONValue(protocolVersion)}}});
}

RPCError NotInitialized() { return MakeError(Code::notInitialized, "engine.hello must come first"); }

RPCError MethodNotFound(std::string_view method) {
  return MakeError(Code::methodNotFound, "Unknown method " + std::string(method));
}

RPCError BadParams(std::string_view method, std::string_view detail) {
  return BadRequest("Bad params for " + std::string(method) + ": " + std::string(detail));
}

RPCError AlreadyRunning(std::string_view id) {
  return BadRequest("Job " + std::string(id) + " is already running");
}

RPCError Busy(int limit) {
  return MakeError(Code::busy, "The engine runs " + std::to_string(limit) + " job(s) at a time");
}

core::Error AsError(const RPCError& err) {
  return core::Error(err.message, err.code).WithDetails(err);
}

std::string errorMessage(const core::Error& err) {
  if (!err.Message().empty()) return err.Message();
  if (!err.Code().empty()) return std::string(err.Code());
  return "unknown error";
}

RPCError ToRPCError(const core::Error& err) {
  if (const RPCError* e = err.As<RPCError>()) return *e;
  if (err.Is(core::ErrCancelled)) return Cancelled();
  return MakeError(Code::internal, errorMessage(err));
}

}  // namespace lumbra::engine::protocol
