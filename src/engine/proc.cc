// One worker process: its pipes, its readers, its calls and its log file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/strings.h"
#include "engine/internal.h"
#include "engine/proto/records.h"
#include "engine/protocol/framing.h"

namespace lumbra::engine {

const core::Error& WorkerExited() {
  static const core::Error err = core::Errorf("engine worker exited: %w", core::ErrEngineUnavailable);
  return err;
}

namespace internal {

// Event

void Event::Fire() {
  {
    std::lock_guard lock(mu_);
    fired_ = true;
  }
  cv_.notify_all();
}

bool Event::Fired() {
  std::lock_guard lock(mu_);
  return fired_;
}

void Event::Wake() {
  { std::lock_guard lock(mu_); }
  cv_.notify_all();
}

bool Event::Wait(const core::Context& ctx, const std::function<bool()>& extra) {
  std::weak_ptr<Event> weak = weak_from_this();
  auto unregister = ctx.AfterDone([weak] {
    if (auto e = weak.lock()) e->Wake();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return fired_ || ctx.Done() || (extra && extra()); });
  bool fired = fired_;
  lock.unlock();
  unregister();
  return fired;
}

bool Event::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return fired_; });
}

// Tasks

bool Tasks::Go(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    ++running_;
  }
  std::thread([this, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(mu_);
    if (--running_ == 0) cv_.notify_all();
  }).detach();
  return true;
}

void Tasks::CloseAndWait() {
  std::unique_lock lock(mu_);
  closed_ = true;
  cv_.wait(lock, [&] { return running_ == 0; });
}

int Tasks::Running() {
  std::lock_guard lock(mu_);
  return running_;
}

// LineTail

void LineTail::Add(std::string line) {
  std::lock_guard lock(mu_);
  lines_.push_back(std::move(line));
  if (lines_.size() > kTailLines) lines_.erase(lines_.begin());
}

std::string LineTail::String() {
  std::lock_guard lock(mu_);
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines_[i];
  }
  return out;
}

// RotatingLog

std::unique_ptr<RotatingLog> RotatingLog::Open(std::string path, int64_t limit) {
  std::error_code ec;
  std::filesystem::path p(path);
  std::filesystem::create_directories(p.parent_path(), ec);
  auto size = std::filesystem::file_size(p, ec);
  if (!ec && static_cast<int64_t>(size) > limit) std::filesystem::rename(p, path + ".1", ec);
  auto log = std::unique_ptr<RotatingLog>(new RotatingLog);
  log->path_ = std::move(path);
  log->limit_ = limit;
  if (!log->Reopen()) return nullptr;
  return log;
}

RotatingLog::~RotatingLog() { Close(); }

bool RotatingLog::Reopen() {
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  f_ = ::fdopen(fd, "a");
  if (f_ == nullptr) {
    ::close(fd);
    return false;
  }
  struct stat st {};
  size_ = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  return true;
}

void RotatingLog::Line(std::string_view text) {
  if (f_ == nullptr && !Reopen()) return;
  int64_t n = static_cast<int64_t>(text.size()) + 1;
  if (size_ > 0 && size_ + n > limit_) {
    Close();
    std::error_code ec;
    std::filesystem::rename(path_, path_ + ".1", ec);
    if (!Reopen()) return;
  }
  std::string line(text);
  line += '\n';
  if (std::fwrite(line.data(), 1, line.size(), f_) == line.size() && std::fflush(f_) == 0) {
    size_ += n;
  }
}

void RotatingLog::Close() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
}

// Proc

namespace {

core::Result<void> WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return core::Fail(core::Errorf("writing to the engine: %v: %w",
                                     childproc::internal::ErrnoText(errno), WorkerExited()));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

core::Result<std::string> Settle(const PendingCall& c) {
  if (c.err) return core::Fail(*c.err);
  if (c.resp && c.resp->error) return core::Fail(proto::ToError(*c.resp->error));
  return c.resp ? c.resp->result : std::string();
}

std::string StderrLevel(std::string_view line) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find("fatal") != std::string::npos || lower.find("error") != std::string::npos) {
    return "error";
  }
  if (lower.find("warning") != std::string::npos) return "warning";
  return "info";
}

// The text of the string member "job" of raw params, "" when none.
std::string JobOf(std::string_view params) {
  if (params.empty()) return "";
  auto j = core::ParseJSON(params);
  if (!j || !j->is_object()) return "";
  const core::Json* v = core::FindKey(*j, "job");
  return v != nullptr && v->is_string() ? v->get<std::string>() : "";
}

}  // namespace

void Proc::StartReaders() {
  auto self = shared_from_this();
  s->tasks()->Go([self] { self->ReadStderr(); });
  s->tasks()->Go([self] { self->ReadStdout(); });
}

core::Result<void> Proc::Write(std::string_view id, std::string_view method,
                               std::string_view params) {
  std::string line = proto::Encode(id, method, params, "", nullptr);
  if (line.size() > protocol::maxLine) {
    return core::Fail(
        core::Errorf("request of %d bytes is over the protocol's limit", line.size()));
  }
  std::lock_guard lock(write_mu);
  if (cmd->stdin_fd() < 0) {
    return core::Fail(core::Errorf("writing to the engine: %v: %w", "input closed", WorkerExited()));
  }
  return WriteAll(cmd->stdin_fd(), line);
}

core::Result<std::string> Proc::Call(const core::Context& ctx, std::string id,
                                     std::string_view method, std::string_view params,
                                     NoteFunc notify, bool job) {
  if (id.empty()) id = "c" + std::to_string(s->NextControlID());
  auto call = std::make_shared<PendingCall>();
  call->method = std::string(method);
  call->job = job;
  call->notify = std::move(notify);
  {
    std::lock_guard lock(mu);
    if (closed) return core::Fail(WorkerExited());
    if (pending.contains(id)) {
      return core::Fail(
          core::Errorf("request id %s is already in flight: %w", id, core::ErrInvalidRequest));
    }
    pending[id] = call;
  }
  if (auto w = Write(id, method, params); !w) {
    Drop(id);
    return core::Fail(w.error());
  }
  if (job) Poke();
  if (call->done->Wait(ctx)) return Settle(*call);
  if (!job) {
    Drop(id);
    return core::Fail(*ctx.Err());
  }
  // A job: ask the engine to stop it, and give it its grace to answer.
  auto self = shared_from_this();
  protocol::CancelParams cancel{id};
  std::string cancel_params = *proto::Marshal(cancel);
  s->tasks()->Go([self, cancel_params] {
    (void)self->s->CallLimited(self, protocol::Method::jobCancel, cancel_params,
                               self->s->CancelGrace());
  });
  auto grace_over = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Event> done = call->done;
  auto timer = s->clock()->After(s->CancelGrace(), [grace_over, done] {
    grace_over->store(true);
    if (auto d = done.lock()) d->Wake();
  });
  if (call->done->Wait(core::Context::Background(), [&] { return grace_over->load(); })) {
    timer->Stop();
    return Settle(*call);
  }
  std::string grace = DurationText(s->CancelGrace());
  s->Logf(core::Sprintf("engine %s: job %s did not stop within %s of being cancelled: "
                        "restarting the worker",
                        protocol::RoleText(role), id, grace));
  KillFor("stuck", core::Sprintf("job %s did not stop within %s of being cancelled", id, grace),
          false);
  call->done->Wait(core::Context::Background());
  return core::Fail(*ctx.Err());
}

void Proc::Drop(const std::string& id) {
  std::lock_guard lock(mu);
  pending.erase(id);
}

void Proc::KillFor(std::string reason, std::string text, bool no_restart_) {
  {
    std::lock_guard lock(mu);
    if (fail_reason.empty()) {
      fail_reason = std::move(reason);
      fail_err = std::move(text);
      no_restart = no_restart_;
    }
  }
  cmd->Signal(SIGKILL);
}

bool Proc::IsClosed() {
  std::lock_guard lock(mu);
  return closed;
}

std::vector<std::string> Proc::Running() {
  std::vector<std::string> ids;
  std::lock_guard lock(mu);
  for (const auto& [id, c] : pending) {
    if (c->job) ids.push_back(id);
  }
  return ids;  // the map keeps them in byte order
}

int Proc::JobCount() { return static_cast<int>(Running().size()); }

void Proc::Poke() {
  {
    std::lock_guard lock(poll_mu);
    poll_now = true;
  }
  poll_cv.notify_all();
}

void Proc::Shutdown() {
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), std::chrono::seconds(1));
  (void)Call(ctx, "", protocol::Method::shutdown, "", nullptr, false);
  cancel();
  {
    std::lock_guard lock(write_mu);
    cmd->CloseStdin();
  }
  if (exited->WaitFor(std::chrono::seconds(5))) return;
  cmd->Signal(SIGKILL);
  exited->Wait(core::Context::Background());
}

void Proc::ReadStderr() {
  int fd = cmd->stderr_fd();
  std::string line;
  size_t length = 0;
  char buf[65536];
  auto finish = [&] {
    std::string text = std::move(line);
    if (length > kStderrLine) {
      text = text.substr(0, 1024) + core::Sprintf(" … (%d bytes)", length);
    }
    line.clear();
    length = 0;
    tail.Add(text);
    if (log) log->Line(text);
    if (!protocol::TrimLine(text).empty()) {
      core::LogEntry e;
      e.Time = s->clock()->Now();
      e.Level = StderrLevel(text);
      e.Source = "engine:" + std::string(protocol::RoleText(role));
      e.Message = std::move(text);
      s->Emit(std::move(e));
    }
  };
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      std::string_view piece = chunk.substr(0, nl);
      length += piece.size();
      if (line.size() < kStderrLine) {
        line.append(piece.substr(0, std::min(piece.size(), kStderrLine - line.size())));
      }
      if (nl == std::string_view::npos) break;
      if (!line.empty() && line.back() == '\r' && length <= kStderrLine) {
        line.pop_back();
        --length;
      }
      finish();
      chunk.remove_prefix(nl + 1);
    }
  }
  if (length > 0) finish();
  stderr_done->Fire();
}

void Proc::ReadStdout() {
  protocol::LineReader reader(cmd->stdout_fd(), protocol::maxLine);
  for (;;) {
    auto line = reader.Next();
    if (!line) {
      tail.Add("stdout: " + line.error().Message());
      char buf[65536];
      while (true) {
        ssize_t n = ::read(cmd->stdout_fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
      }
      break;
    }
    if (!*line) break;
    const protocol::Line& l = **line;
    if (l.overlong) {
      std::shared_ptr<PendingCall> call;
      if (!l.id.empty()) {
        std::lock_guard lock(mu);
        if (auto it = pending.find(l.id); it != pending.end()) {
          call = it->second;
          pending.erase(it);
        }
      }
      if (call) {
        proto::Error e{std::string(protocol::Code::inputTooLong),
                       core::Sprintf("The result of %s is %d bytes, over the protocol's limit of %d",
                                     call->method, l.length, protocol::maxLine),
                       core::Sprintf(R"({"limit":%d,"actual":%d,"unit":"bytes"})",
                                     protocol::maxLine, l.length)};
        call->err = proto::ToError(e);
        call->done->Fire();
      } else {
        tail.Add(core::Sprintf("stdout: a line of %d bytes is over the protocol's limit",
                               l.length));
      }
      continue;
    }
    if (l.text.empty()) continue;
    HandleLine(l.text);
  }
  stderr_done->Wait(core::Context::Background());
  auto status = cmd->Wait();
  if (log) log->Close();
  s->Exited(shared_from_this(), status);
}

void Proc::HandleLine(std::string_view line) {
  auto m = proto::Decode(line);
  if (!m) {
    tail.Add("stdout: " + std::string(line.substr(0, 1024)));
    return;
  }
  switch (m->kind()) {
    case proto::Kind::notification: {
      std::string job = JobOf(m->params);
      if (m->method == protocol::Method::log) {
        LogNote(*m);
      } else if (m->method == protocol::Method::memory) {
        s->Memory(role, *m);
      }
      if (!job.empty()) {
        NoteFunc notify;
        {
          std::lock_guard lock(mu);
          if (auto it = pending.find(job); it != pending.end()) notify = it->second->notify;
        }
        if (notify) notify(*m);
        return;
      }
      if (m->method != protocol::Method::log) {
        Notified ev;
        ev.role = role;
        ev.message = *m;
        s->Publish(ev);
      }
      return;
    }
    case proto::Kind::response: {
      std::shared_ptr<PendingCall> call;
      {
        std::lock_guard lock(mu);
        if (auto it = pending.find(m->id); it != pending.end()) {
          call = it->second;
          pending.erase(it);
        }
      }
      if (m->error && m->error->code == protocol::Code::watchdog) s->Retiring(shared_from_this());
      if (!call) return;  // settled already, or never asked
      bool wake = call->job || call->method == protocol::Method::modelsUnload;
      call->resp = std::move(*m);
      call->done->Fire();
      if (wake) Poke();
      return;
    }
    default:
      return;
  }
}

void Proc::LogNote(const proto::Message& m) {
  auto p = proto::Unmarshal<protocol::LogParams>(m.params);
  if (!p) return;
  core::LogEntry e;
  e.Time = s->clock()->Now();
  e.Level = (p->level == "debug" || p->level == "info" || p->level == "warning" ||
             p->level == "error")
                ? p->level
                : "info";
  e.Source = "engine:" + std::string(protocol::RoleText(role));
  e.Message = p->message;
  e.JobID = p->job.value_or("");
  s->Emit(std::move(e));
}

}  // namespace internal
}  // namespace lumbra::engine
