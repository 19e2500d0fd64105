// Records every package shares: log lines, notifications, model licence
// acceptances, and the events of the kernel.
#ifndef LUMBRA_CORE_RECORDS_H_
#define LUMBRA_CORE_RECORDS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"

namespace lumbra::core {

using Time = std::chrono::system_clock::time_point;

// The level of a log line and the severity of a notification: "info",
// "warning" or "error" ("" is taken as "info").
using Severity = std::string;
inline constexpr std::string_view kInfo = "info";
inline constexpr std::string_view kWarning = "warning";
inline constexpr std::string_view kError = "error";

// One log line.
struct LogEntry {
  core::Time Time{};    // "time"
  Severity Level;       // "level"
  std::string Source;   // "source": "app", "engine:gpu", "family", ...
  std::string Message;  // "message": one line, secrets masked
  std::string JobID;    // "jobId", left out when empty
  uint64_t Seq = 0;     // the ring's running number; not written
};

// One in-app notification.
struct Notification {
  std::string ID;           // "id"
  core::Severity Severity;  // "severity"
  std::string Title;        // "title"
  std::string Body;         // "body", left out when empty
  std::string Link;         // "link", left out when empty
  std::string JobID;        // "jobId", left out when empty
  core::Time Time{};        // "time"
  bool Read = false;        // "read", left out when false
};

// A user's acceptance of an AI model's licence.
struct LicenceAcceptance {
  std::string Licence;      // "licence"
  std::string Model;        // "model"
  core::Time AcceptedAt{};  // "acceptedAt"
};

// The details of the error returned when a model is used before its licence
// was accepted; the error unwraps to ErrLicenceNotAccepted.
struct LicenceRequiredError {
  std::string Model;
  std::string Licence;
  std::string Name;
  std::string URL;
};

// "%s: the %s licence must be accepted first", carrying the details.
Error NewLicenceRequiredError(LicenceRequiredError details);

// The model licence gate as the rest of the program needs it.
class LicenceService {
 public:
  virtual ~LicenceService() = default;
  // Nothing when the model may be used; a LicenceRequiredError when its
  // licence must first be accepted; another error otherwise.
  virtual Result<void> Check(const Context& ctx, std::string_view model) = 0;
};

// "log.appended"
struct LogAppended : Event {
  LogEntry Entry;
  std::string_view Topic() const override { return "log.appended"; }
};

// "notification.posted"
struct NotificationPosted : Event {
  core::Notification Notification;
  std::string_view Topic() const override { return "notification.posted"; }
};

// "licence.changed": accepted, or withdrawn (then only licence and model set).
struct LicenceChanged : Event {
  LicenceAcceptance Acceptance;
  bool Accepted = false;
  std::string_view Topic() const override { return "licence.changed"; }
};

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_RECORDS_H_
