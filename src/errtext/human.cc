#include "errtext/human.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <initializer_list>
#include <string_view>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "core/log.h"
#include "diskguard/low_error.h"
#include "errtext/clean.h"
#include "errtext/disk_full.h"
#include "fetch/net_error.h"
#include "fetch/reason.h"
#include "fetch/url_error.h"
#include "hub/download_error.h"
#include "hub/explain.h"
#include "i18n/i18n.h"
#include "jobs/records.h"
#include "plugins/not_ready.h"
#include "plugins/too_large.h"

namespace lumbra::errtext {
namespace {

// True when a failed call on a path along err's chain set one of the codes,
// or, for errors made without those details, the text holds one of the
// system's messages for them.
bool SystemError(const core::Error& err, std::initializer_list<int> codes,
                 std::initializer_list<std::string_view> messages) {
  for (const core::Error* e = &err; e != nullptr; e = e->Cause()) {
    const auto* f = e->As<atomicfile::PathFailure>();
    if (f == nullptr) break;
    if (std::find(codes.begin(), codes.end(), f->code) != codes.end())
      return true;
  }
  std::string lower = err.Message();
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (std::string_view m : messages) {
    if (lower.find(m) != std::string::npos) return true;
  }
  return false;
}

// The library store's error for a version used while it is being moved to the
// Trash: "library: the version is being moved to the Trash: busy", which wraps
// core::ErrBusy.
bool VersionTrashing(const core::Error& err) {
  return core::Is(err, core::ErrBusy) &&
         err.Message().find(
             "library: the version is being moved to the Trash") !=
             std::string::npos;
}

std::string Sentence(std::string_view text) {
  return std::string(i18n::T(text));
}

std::string Choose(const core::Error& err) {
  if (const auto* d = core::As<hub::DownloadError>(err))
    return hub::Explain(d->Err);
  if (const auto* nr = core::As<plugins::NotReady>(err)) return nr->Text();
  if (auto big = plugins::AsTooLarge(err, "")) return big->Text();
  if (const auto* low = core::As<diskguard::LowError>(err)) return low->Text();
  if (internal::DiskFull(err)) {
    return Sentence("The disk is full. Free some space and try again.");
  }
  if (core::As<fetch::URLError>(err) != nullptr) {
    return i18n::T("It could not be downloaded: %s.", fetch::Reason(err));
  }
  if (const auto* job = core::As<jobs::Error>(err)) {
    if (job->Code == "invalid_params") {
      return Sentence(
          "Its details could not be read. Start it again (the details are in "
          "the log).");
    }
    if (!job->Message.empty()) return internal::Cleaned(job->Message);
  }
  if (core::Is(err, core::ErrCancelled)) return Sentence("It was stopped.");
  const auto* net = core::As<fetch::NetError>(err);
  if (core::Is(err, core::ErrDeadlineExceeded) ||
      (net != nullptr && net->Timeout)) {
    return Sentence("It took too long. Try again.");
  }
  if (SystemError(err, {EACCES, EPERM},
                  {": permission denied", ": operation not permitted"})) {
    return Sentence("Lumbra is not allowed to open the file or folder.");
  }
  if (SystemError(err, {ENOENT}, {": no such file or directory"})) {
    return Sentence("The file or folder is not there.");
  }
  if (core::Is(err, core::ErrNewerVersion)) {
    return Sentence(
        "It was saved by a newer version of Lumbra. Update Lumbra to open it.");
  }
  if (core::Is(err, core::ErrEngineUnavailable)) {
    return Sentence(
        "Lumbra's engine is not running. It restarts by itself; try again in a "
        "moment.");
  }
  if (core::Is(err, core::ErrModelNotDownloaded)) {
    return Sentence("The model it needs is not downloaded.");
  }
  if (core::Is(err, core::ErrLicenceNotAccepted)) {
    return Sentence("The model's licence has not been accepted.");
  }
  if (core::Is(err, core::ErrLibraryClosed)) {
    return Sentence("The library it was going into is not open any more.");
  }
  // Before the busy sentence: this error wraps core::ErrBusy.
  if (VersionTrashing(err)) {
    return Sentence(
        "That version is being moved to the Trash: the tool keeps only its "
        "newest versions.");
  }
  if (core::Is(err, core::ErrBusy))
    return Sentence("It is busy. Try again in a moment.");
  if (net != nullptr) {
    return Sentence("Could not connect. Check the network and try again.");
  }
  return internal::Cleaned(err.Message());
}

}  // namespace

std::string Human(const core::Error& err) {
  core::Log(core::kInfo, core::Sprintf("error shown to the user: %v", err));
  return Choose(err);
}

}  // namespace lumbra::errtext
