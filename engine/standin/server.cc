#include "engine/standin/server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "engine/protocol/catalogue.h"
#include "engine/protocol/codec.h"
#include "engine/protocol/control.h"
#include "engine/protocol/handshake.h"

namespace lumbra::engine::standin {

namespace p = protocol;

namespace {

void WriteAllFd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Replaces every string member of params that holds "$id" with id.
void FillId(core::Json& params, const std::string& id) {
  if (!params.is_object()) return;
  for (auto& [k, v] : params.items()) {
    if (v.is_string() && v.get_ref<const std::string&>() == "$id") v = id;
  }
}

}  // namespace

Server::Server(p::Role role, int out_fd, std::unique_ptr<Canned> canned, int log_fd)
    : role_(role),
      out_(out_fd, [this](std::string_view line) { Stderr(line); }),
      canned_(canned ? std::move(canned) : std::make_unique<Canned>()),
      log_fd_(log_fd) {}

Server::~Server() {
  CancelAll();
  threads_.clear();  // joins
}

void Server::Stderr(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::lock_guard lock(log_mu_);
  WriteAllFd(STDERR_FILENO, text);
}

void Server::LogRequest(std::string_view line) {
  if (log_fd_ < 0) return;
  std::string text(line);
  text += '\n';
  std::lock_guard lock(log_mu_);
  WriteAllFd(log_fd_, text);
}

int Server::Run(int in_fd) {
  p::LineReader reader(in_fd);
  for (;;) {
    auto line = reader.Next();
    if (!line) {
      Stderr("[engine] stdin failed: " + line.error().Message());
      break;
    }
    if (!*line) break;
    if (!HandleLine(**line)) break;
  }
  CancelAll();
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  threads.clear();  // joins: the cancelled jobs answer first
  return 0;
}

bool Server::HandleLine(const p::Line& line) {
  if (line.overlong) {
    std::string what = "a line of " + std::to_string(line.length) +
                       " bytes is over the protocol's limit of " + std::to_string(p::maxLine);
    LogRequest(R"({"overlong":)" + std::to_string(line.length) + "}");
    Stderr("[engine] bad line: " + what);
    if (!line.id.empty()) {
      out_.Fail(line.id, p::BadRequest("The request is " + std::to_string(line.length) +
                                       " bytes, over the protocol's limit of " +
                                       std::to_string(p::maxLine)));
    }
    return true;
  }
  std::string_view text = p::TrimLine(line.text);
  if (text.empty()) return true;
  LogRequest(text);
  std::string valid;
  if (!core::ValidUTF8(text)) {
    valid = core::ToValidUTF8(text);
    text = valid;
  }
  auto m = p::Incoming::decode(text);
  if (!m) {
    Stderr("[engine] bad line: " + m.error().Message());
    return true;
  }
  if (m->kind() != p::Incoming::Kind::request) {
    Stderr("[engine] ignored a message that is not a request");
    return true;
  }
  return Dispatch(*m);
}

bool Server::Dispatch(const p::Incoming& m) {
  const std::string& id = *m.id;
  const std::string& method = *m.method;
  std::string_view params = m.params ? std::string_view(*m.params) : std::string_view("{}");
  {
    std::lock_guard lock(mu_);
    if (!hello_done_ && method != p::Method::hello) {
      out_.Fail(id, p::NotInitialized());
      return true;
    }
  }
  const auto& served = p::methodList(role_);
  if (std::find(served.begin(), served.end(), method) == served.end()) {
    out_.Fail(id, p::MethodNotFound(method));
    return true;
  }
  if (method == p::Method::hello) {
    AnswerHello(id, params);
    return true;
  }
  if (auto r = p::paramsType(method)->check(params); !r) {
    out_.Fail(id, p::BadParams(method, r.error().Message()));
    return true;
  }
  if (p::Method::isJob(method)) {
    StartJob(id, method);
    return true;
  }
  if (method == p::Method::shutdown) {
    CancelAll();
    out_.Respond(id, method, p::EncodeRecord(p::Empty{}));
    return false;
  }
  if (method != p::Method::jobCancel) {
    if (auto answer = canned_->Next(method)) {
      Perform(id, method, *answer, nullptr);
      return true;
    }
  }
  AnswerBuiltIn(id, method, params);
  return true;
}

void Server::AnswerHello(const std::string& id, std::string_view params) {
  auto hello = p::ParseRecord<p::HelloParams>(params);
  if (!hello || hello->protocol != p::protocolVersion) {
    out_.Fail(id, p::ProtocolMismatch());
    return;
  }
  if (hello->cacheDir && !hello->cacheDir->empty()) {
    ::setenv("HF_HUB_CACHE", hello->cacheDir->c_str(), 1);
  }
  if (hello->role != role_) {
    Stderr("[engine] hello asks for role " + std::string(p::RoleText(hello->role)) +
           "; this process runs as " + std::string(p::RoleText(role_)));
  }
  {
    std::lock_guard lock(mu_);
    hello_done_ = true;
  }
  if (auto answer = canned_->Next(p::Method::hello)) {
    Perform(id, std::string(p::Method::hello), *answer, nullptr);
    return;
  }
  auto result = p::WriteRecord(p::MakeHelloResult(role_, ::getpid()));
  if (result && canned_->Hello().is_object()) result->merge_patch(canned_->Hello());
  if (!result) {
    out_.Respond(id, p::Method::hello, core::Fail(result.error()));
    return;
  }
  out_.Respond(id, p::Method::hello, p::internal::Dump(*result));
}

void Server::StartJob(const std::string& id, const std::string& method) {
  std::lock_guard lock(mu_);
  if (jobs_.contains(id)) {
    out_.Fail(id, p::AlreadyRunning(id));
    return;
  }
  if (static_cast<int>(jobs_.size()) >= p::JobLimit(role_)) {
    out_.Fail(id, p::Busy(p::JobLimit(role_)));
    return;
  }
  auto job = std::make_shared<Job>();
  jobs_[id] = job;
  core::Json answer = canned_->Next(method).value_or(core::Json::object());
  threads_.emplace_back([this, id, method, answer = std::move(answer), job] {
    Perform(id, method, answer, job.get());
  });
}

void Server::Perform(const std::string& id, const std::string& method, const core::Json& answer,
                     Job* job) {
  // Leaves the job table before the answer goes out, so that the caller may
  // send its next job as soon as it has the answer.
  auto done = [&] {
    if (job == nullptr) return;
    std::lock_guard lock(mu_);
    jobs_.erase(id);
  };
  if (auto s = answer.find("stderr"); s != answer.end() && s->is_array()) {
    for (const auto& line : *s) {
      if (line.is_string()) Stderr(line.get<std::string>());
    }
  }
  if (auto b = answer.find("stderrBytes"); b != answer.end() && b->is_number_integer()) {
    Stderr(std::string(b->get<size_t>(), 'x'));
  }
  if (auto notes = answer.find("notes"); notes != answer.end() && notes->is_array()) {
    for (const auto& note : *notes) {
      core::Json params = note.value("params", core::Json::object());
      FillId(params, id);
      out_.Notify(note.value("method", std::string("log")), p::internal::Dump(params));
    }
  }
  if (auto e = answer.find("exit"); e != answer.end() && e->is_number_integer()) {
    ::_exit(e->get<int>());
  }
  if (auto w = answer.find("watchdog"); w != answer.end() && w->is_object()) {
    std::string reason = w->value("reason", std::string("time"));
    std::string path = w->value("path", std::string());
    int64_t limit = w->value("limit", int64_t{0});
    Stderr("[engine] watchdog stopped job " + id + ": " + reason);
    p::LogParams log{"error", "Watchdog stopped job " + id + ": " + reason, id};
    out_.Notify(p::Method::log, p::EncodeRecord(log));
    p::JSONValue::Object data{{"path", path}, {"reason", reason}, {"limit", limit}};
    out_.Fail(id, p::RPCError{std::string(p::Code::watchdog), "The watchdog stopped the job: " + reason,
                              p::JSONValue(std::move(data))});
    ::_exit(p::watchdogExit);
  }
  std::string cancel = answer.value("cancel", std::string());
  double delay = answer.value("delay", 0.0);
  bool cancelled = false;
  if (job != nullptr) {
    std::unique_lock lock(job->mu);
    if (cancel == "wait") {
      job->cv.wait(lock, [&] { return job->cancelled; });
    } else if (cancel == "ignore") {
      job->cv.wait(lock, [&] { return job->cancelled; });
      lock.unlock();
      if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      lock.lock();
    } else if (delay > 0) {
      job->cv.wait_for(lock, std::chrono::duration<double>(delay), [&] { return job->cancelled; });
    }
    // A job that neither waits nor sleeps has already done its work.
    cancelled = job->cancelled && (cancel == "wait" || delay > 0) && cancel != "ignore";
  } else if (delay > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
  }
  done();
  if (auto raw = answer.find("rawBytes"); raw != answer.end() && raw->is_number_integer()) {
    // A line of exactly N bytes (its line feed not counted) that begins with
    // the request's id, as an engine gone astray might write.
    std::string head = R"({"id":")" + id + R"(","result":{"pad":")";
    std::string tail = "\"}}";
    size_t want = raw->get<size_t>();
    size_t fill = want > head.size() + tail.size() ? want - head.size() - tail.size() : 0;
    out_.WriteRaw(head + std::string(fill, 'x') + tail);
    return;
  }
  // "twice": the answer goes out two times, as a watchdog racing a job may
  // make it.
  int times = answer.value("twice", false) ? 2 : 1;
  for (int i = 0; i < times; ++i) Answer(id, method, answer, cancelled);
}

void Server::Answer(const std::string& id, const std::string& method, const core::Json& answer,
                    bool cancelled) {
  if (cancelled) {
    out_.Fail(id, p::Cancelled());
    return;
  }
  if (auto e = answer.find("error"); e != answer.end()) {
    auto err = p::ReadRecord<p::RPCError>(*e);
    out_.Fail(id, err ? *err : p::MakeError(p::Code::internal, "canned error: " + err.error().Message()));
    return;
  }
  core::Json result;
  if (auto r = answer.find("result"); r != answer.end()) {
    result = *r;
  } else {
    const p::RecordType* type = p::resultType(method);
    result = core::Json::parse(type ? type->zero() : "{}");
  }
  if (auto b = answer.find("resultBytes"); b != answer.end() && b->is_number_integer() &&
                                           result.is_object()) {
    size_t want = b->get<size_t>();
    size_t have = result.dump().size();
    result["pad"] = std::string(want > have + 10 ? want - have - 10 : 0, 'x');
  }
  out_.Respond(id, method, p::internal::Dump(result));
}

void Server::AnswerBuiltIn(const std::string& id, const std::string& method,
                           std::string_view params) {
  if (method == p::Method::stats) {
    p::StatsResult stats;
    {
      std::lock_guard lock(mu_);
      for (const auto& [job_id, job] : jobs_) stats.jobs.push_back(job_id);
    }
    std::sort(stats.jobs.begin(), stats.jobs.end());
    out_.Respond(id, method, p::EncodeRecord(stats));
    return;
  }
  if (method == p::Method::jobCancel) {
    auto cancel = p::ParseRecord<p::CancelParams>(params);
    std::shared_ptr<Job> job;
    {
      std::lock_guard lock(mu_);
      if (auto it = jobs_.find(cancel->job); it != jobs_.end()) job = it->second;
    }
    if (job) {
      std::lock_guard lock(job->mu);
      job->cancelled = true;
      job->cv.notify_all();
    }
    out_.Respond(id, method, p::EncodeRecord(p::CancelResult{job != nullptr}));
    return;
  }
  const p::RecordType* type = p::resultType(method);
  out_.Respond(id, method, type ? type->zero() : "{}");
}

void Server::CancelAll() {
  std::vector<std::shared_ptr<Job>> jobs;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, job] : jobs_) jobs.push_back(job);
  }
  for (const auto& job : jobs) {
    std::lock_guard lock(job->mu);
    job->cancelled = true;
    job->cv.notify_all();
  }
}

}  // namespace lumbra::engine::standin
