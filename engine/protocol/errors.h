// The error record of the wire, its twenty-two codes, the worker's own
// failures with their data, and how any error becomes one for the wire.
#ifndef LUMBRA_ENGINE_PROTOCOL_ERRORS_H_
#define LUMBRA_ENGINE_PROTOCOL_ERRORS_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "engine/protocol/json_value.h"

namespace lumbra::engine::protocol {

// The error object of a failed call, and of a failed item inside a result.
struct RPCError {
  std::string code;
  std::string message;
  std::optional<JSONValue> data;  // left out when absent; null reads as absent

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("code", r.code);
    v("message", r.message);
    v("data", r.data);
  }
  friend bool operator==(const RPCError&, const RPCError&) = default;
};

// The error codes, in their order of declaration.
namespace Code {
inline constexpr std::string_view badRequest = "bad_request";
inline constexpr std::string_view methodNotFound = "method_not_found";
inline constexpr std::string_view notInitialized = "not_initialized";
inline constexpr std::string_view protocolMismatch = "protocol_mismatch";
inline constexpr std::string_view unsupported = "unsupported";
inline constexpr std::string_view modelNotDownloaded = "model_not_downloaded";
inline constexpr std::string_view modelLoadFailed = "model_load_failed";
inline constexpr std::string_view licenceRequired = "licence_required";
inline constexpr std::string_view oom = "oom";
inline constexpr std::string_view busy = "busy";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view internal = "internal";
inline constexpr std::string_view inputTooLong = "input_too_long";
inline constexpr std::string_view fileNotFound = "file_not_found";
inline constexpr std::string_view unsupportedMedia = "unsupported_media";
inline constexpr std::string_view permissionDenied = "permission_denied";
inline constexpr std::string_view deviceUnavailable = "device_unavailable";
inline constexpr std::string_view contextTooLong = "context_too_long";
inline constexpr std::string_view diskFull = "disk_full";
inline constexpr std::string_view watchdog = "watchdog";
inline constexpr std::string_view timeout = "timeout";
inline constexpr std::string_view memoryPressure = "memory_pressure";

// The set of the twenty-two codes.
const std::set<std::string, std::less<>>& all();
}  // namespace Code

// An error with a code and a message and no data.
RPCError MakeError(std::string_view code, std::string message);

// The worker's own failures (its EngineError cases), with the data of their
// codes.
RPCError BadRequest(std::string message);
RPCError Unsupported(std::string message, std::string capability);
RPCError NotDownloaded(std::string message, std::string model,
                       std::vector<std::string> missing);
RPCError LoadFailed(std::string message);
RPCError InputTooLong(std::string message, int64_t limit, int64_t actual, std::string unit);
RPCError FileNotFound(std::string message, std::string path);
RPCError UnsupportedMedia(std::string message, std::string path);
RPCError MemoryPressureError(std::string message, int64_t available, int64_t needed);
// {"code":"cancelled","message":"Cancelled"}, without data.
RPCError Cancelled();

// The protocol's own refusals: a hello the worker cannot take, a request
// before the hello, a method the worker does not serve, params that do not
// read (detail is the reading fault), a job id already running, a full job
// table.
RPCError ProtocolMismatch();
RPCError NotInitialized();
RPCError MethodNotFound(std::string_view method);
RPCError BadParams(std::string_view method, std::string_view detail);
RPCError AlreadyRunning(std::string_view id);
RPCError Busy(int limit);

// err carried as a core::Error (its text the message, its code the code),
// from which ToRPCError gets it back unchanged.
core::Error AsError(const RPCError& err);

// One line of text for any error: its own text, else its code, else
// "unknown error".
std::string errorMessage(const core::Error& err);

// The wire form of any error: an RPCError carried by it unchanged, a
// cancellation as Cancelled(), anything else "internal" with errorMessage.
RPCError ToRPCError(const core::Error& err);

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_ERRORS_H_
