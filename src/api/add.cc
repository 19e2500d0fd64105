// Adding items: "POST /v1/items" and Server::Add.
#include "api/add.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/server.h"
#include "collect/links.h"
#include "collect/service.h"
#include "core/format.h"
#include "core/strings.h"
#include "jobs/scheduler.h"
#include "library/derived/agent_views.h"
#include "library/library.h"

namespace lumbra::api {

const core::Error ErrNoWebCapture =
    core::Error::Sentinel("web capture is not in this build");

namespace {

core::Result<void> readText(const core::Json& obj, std::string_view key,
                            std::string& out) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return core::Fail(core::Sprintf("%s: want a text", key));
  out = v->get<std::string>();
  return {};
}

core::Result<void> readBool(const core::Json& obj, std::string_view key,
                            bool& out) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_boolean()) return core::Fail(core::Sprintf("%s: want true or false", key));
  out = v->get<bool>();
  return {};
}

core::Result<void> readList(const core::Json& obj, std::string_view key,
                            std::vector<std::string>& out) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_array()) return core::Fail(core::Sprintf("%s: want a list of texts", key));
  for (const auto& e : *v) {
    if (!e.is_string()) return core::Fail(core::Sprintf("%s: want a list of texts", key));
    out.push_back(e.get<std::string>());
  }
  return {};
}

bool running(jobs::Scheduler* sched, const std::string& id) {
  if (sched == nullptr) return false;
  auto job = sched->Get(core::Context::Background(), id);
  if (!job) return false;
  return job->State != "succeeded" && job->State != "failed" &&
         job->State != "cancelled";
}

const BadRequest* badRequestOf(const core::Error& err) {
  return err.As<BadRequest>();
}

}  // namespace

core::Result<AddRequest> DecodeAddRequest(const core::Json& obj) {
  if (!obj.is_object()) return core::Fail(core::Error("want a JSON object"));
  AddRequest r;
  for (auto [key, field] : std::initializer_list<std::pair<std::string_view, std::string*>>{
           {"type", &r.Type}, {"url", &r.URL}, {"name", &r.Name},
           {"referer", &r.Referer}, {"html", &r.HTML},
           {"screenshot", &r.Screenshot}, {"path", &r.Path}, {"data", &r.Data},
           {"filename", &r.Filename}, {"text", &r.Text}, {"icon", &r.Icon},
           {"note", &r.Note}, {"source", &r.Source}}) {
    if (auto ok = readText(obj, key, *field); !ok) return core::Fail(ok.error());
  }
  for (auto [key, field] : std::initializer_list<std::pair<std::string_view, bool*>>{
           {"htmlCut", &r.HTMLCut}, {"video", &r.Video}, {"sync", &r.Sync},
           {"allowDuplicate", &r.AllowDuplicate}}) {
    if (auto ok = readBool(obj, key, *field); !ok) return core::Fail(ok.error());
  }
  for (auto [key, field] :
       std::initializer_list<std::pair<std::string_view, std::vector<std::string>*>>{
           {"paths", &r.Paths}, {"folders", &r.Folders}, {"tags", &r.Tags}}) {
    if (auto ok = readList(obj, key, *field); !ok) return core::Fail(ok.error());
  }
  if (const core::Json* meta = core::FindKey(obj, "meta");
      meta != nullptr && meta->is_object()) {
    r.Meta = meta->dump();
  }
  return r;
}

core::Json AddResponseJSON(const AddResponse& r) {
  core::Json j = core::Json::object();
  j["type"] = r.Type;
  j["jobs"] = r.Jobs;
  if (!r.Items.empty()) {
    core::Json items = core::Json::array();
    for (const auto& it : r.Items) items.push_back(JobItemJSON(it));
    j["items"] = std::move(items);
  }
  return j;
}

core::Error BadRequestError(std::string code, std::string message) {
  return core::Error(message).WithDetails(
      BadRequest{std::move(code), message});
}

std::string CutNote(std::string note) {
  if (note.size() <= kMaxAddNote) return note;
  size_t end = kMaxAddNote;
  // Back to the first byte of the character that would be split.
  while (end > 0 && (static_cast<unsigned char>(note[end]) & 0xC0) == 0x80) --end;
  note.resize(end);
  return note;
}

int AddWaitSeconds(std::string_view text) {
  int v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < 0) return 0;
  return std::min(v, kMaxAddWait);
}

std::vector<std::string> InFlight::Find(const std::string& key,
                                        const Running& is_running) const {
  std::vector<std::string> jobs;
  {
    std::lock_guard lock(mu_);
    auto it = keys_.find(key);
    if (it == keys_.end()) return {};
    jobs = it->second;
  }
  for (const auto& j : jobs) {
    if (is_running(j)) return jobs;
  }
  return {};
}

void InFlight::Put(const std::string& key, std::vector<std::string> jobs,
                   const Running& is_running) {
  std::lock_guard lock(mu_);
  if (keys_.size() >= kMaxKeys) {
    std::erase_if(keys_, [&](const auto& entry) {
      return std::none_of(entry.second.begin(), entry.second.end(), is_running);
    });
    while (keys_.size() >= kMaxKeys) keys_.erase(keys_.begin());
  }
  keys_[key] = std::move(jobs);
}

size_t InFlight::Size() const {
  std::lock_guard lock(mu_);
  return keys_.size();
}

core::Result<AddResponse> Server::RunAdd(const core::Context& ctx,
                                         library::Library& lib,
                                         AddRequest req, int wait_seconds) {
  if (req.Tags.size() > kMaxAddTags || req.Folders.size() > kMaxAddFolders) {
    return core::Fail(BadRequestError(
        "too_many_tags", core::Sprintf("at most %d tags and %d folders",
                                       kMaxAddTags, kMaxAddFolders)));
  }
  req.Note = CutNote(std::move(req.Note));
  req.Lib = lib.Meta().ID;
  if (req.Type.empty()) {
    if (!req.Data.empty()) {
      req.Type = "data";
    } else if (!req.Path.empty() || !req.Paths.empty()) {
      req.Type = "path";
    } else {
      req.Type = "url";
    }
  }
  for (const std::string& id : req.Folders) {
    auto folder = library::AgentFolder(lib, ctx, id);
    if (!folder) {
      if (core::Is(folder.error(), core::ErrNotFound)) {
        return core::Fail(BadRequestError("unknown_folder", "no folder " + id));
      }
      return core::Fail(folder.error());
    }
  }
  std::string origin = req.Origin.empty() ? "api" : req.Origin;
  AddResponse out;
  out.Type = req.Type;
  const std::string& t = req.Type;
  if (t == "url" || t == "page" || t == "bookmark") {
    if (!collect::IsWebLink(req.URL)) {
      return core::Fail(BadRequestError("bad_url", "url must be one http(s) address"));
    }
    return core::Fail(ErrNoWebCapture);
  } else if (t == "data" || t == "quote") {
    return core::Fail(core::Sprintf("adding %s is not in this build", t));
  } else if (t == "path") {
    auto is_running = [this](const std::string& id) { return running(o_.Sched, id); };
    core::Json key = core::Json::array({req.Lib, req.Path, req.Paths, req.Name,
                                        req.Source, req.Folders, req.Tags,
                                        req.Note, req.AllowDuplicate, origin});
    std::string key_text = core::EncodeJSON(key);
    out.Jobs = inflight_->Find(key_text, is_running);
    if (out.Jobs.empty()) {
      std::vector<std::string> paths;
      if (!req.Path.empty()) paths.push_back(req.Path);
      paths.insert(paths.end(), req.Paths.begin(), req.Paths.end());
      if (paths.empty()) {
        return core::Fail(BadRequestError("no_path", "send path or paths"));
      }
      collect::ImportRequest imp;
      imp.Library = req.Lib;
      for (const std::string& p : paths) {
        if (!p.starts_with('/')) {
          return core::Fail(
              BadRequestError("bad_path", "paths must be absolute: " + p));
        }
        struct stat st;
        if (::stat(p.c_str(), &st) != 0) {
          return core::Fail(BadRequestError("no_file", "no file at " + p));
        }
        imp.Pieces.push_back({.Path = p, .Name = req.Name,
                              .SourceURL = req.Source, .Temporary = false});
      }
      if (o_.Collector == nullptr) {
        return core::Fail(core::Error("collect: the collect service is not running"));
      }
      imp.Origin = origin;
      imp.Folders = req.Folders;
      imp.Tags = req.Tags;
      imp.Note = req.Note;
      imp.Priority = 10;
      imp.AllowDuplicate = req.AllowDuplicate;
      auto submitted = o_.Collector->Submit(ctx, imp);
      if (!submitted) return core::Fail(submitted.error());
      if (submitted->empty()) {
        return core::Fail(BadRequestError(
            "nothing",
            "nothing to add there (hidden files, keys and the like are left out)"));
      }
      for (const auto& s : *submitted) out.Jobs.push_back(s.Job);
      inflight_->Put(key_text, out.Jobs, is_running);
    }
  } else {
    return core::Fail(BadRequestError(
        "bad_type", "type is url, page, bookmark, path, data or quote"));
  }
  if (wait_seconds > 0) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::seconds(wait_seconds);
    for (const auto& id : out.Jobs) {
      out.Items.push_back(jobs_->WaitJob(ctx, id, deadline));
    }
  }
  return out;
}

core::Result<AddResponse> Server::Add(const core::Context& ctx,
                                      AddRequest req, int wait_seconds) {
  auto lib = o_.Libraries.Current ? o_.Libraries.Current() : nullptr;
  if (lib == nullptr) {
    return core::Fail(BadRequestError("no_library", "no library is open in Lumbra"));
  }
  req.Origin.clear();
  return RunAdd(ctx, *lib, std::move(req), wait_seconds);
}

void Server::AddItems(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  bool extension = FromExtension(req);
  std::function<void(bool)> done = [](bool) {};
  if (extension && o_.OnReceiving) done = o_.OnReceiving();
  auto fail = [&](int status, std::string_view code, std::string_view msg) {
    done(false);
    WriteError(res, status, code, msg);
  };
  if (req.Header("Content-Type").starts_with("multipart/form-data")) {
    return fail(400, "bad_request", "uploads are not in this build");
  }
  auto body = ReadBody(req, kMaxAddBody);
  core::Result<AddRequest> add = body ? [&]() -> core::Result<AddRequest> {
    auto doc = core::ParseJSON(*body);
    if (!doc) return core::Fail(doc.error());
    return DecodeAddRequest(*doc);
  }()
                                      : core::Result<AddRequest>(core::Fail(body.error()));
  if (!add) {
    return fail(400, "bad_request",
                "the body is not the JSON of an AddRequest: " + add.error().Message());
  }
  if (req.scope == kScopeCollect &&
      (add->Type == "path" || !add->Path.empty() || !add->Paths.empty())) {
    return fail(403, "forbidden",
                "a browser extension's token does not add files of this Mac");
  }
  if (extension) add->Origin = "extension";
  int wait = AddWaitSeconds(req.Query("wait"));
  auto out = RunAdd(req.ctx, *lib, std::move(*add), wait);
  if (!out) {
    if (const BadRequest* bad = badRequestOf(out.error())) {
      return fail(400, bad->Code, bad->Message);
    }
    return fail(500, "add_failed", out.error().Message());
  }
  if (req.scope == kScopeCollect) {
    for (const auto& id : out->Jobs) owners_->Add(req.client, id);
  }
  if (out->Jobs.empty()) {
    done(!out->Items.empty());
  } else if (extension && o_.OnReceiving) {
    // Told once the jobs went in or failed, away from the request.
    std::thread([reader = *jobs_, ids = out->Jobs, done] {
      reader.Settle(ids, done);
    }).detach();
  }
  WriteJSON(res, wait > 0 ? 200 : 202, AddResponseJSON(*out));
}

}  // namespace lumbra::api
