// Adding items over the API: the request of "POST /v1/items" and of
// Server::Add, its answer, the refusals of its content, and the table of
// path adds still in flight.
#ifndef LUMBRA_API_ADD_H_
#define LUMBRA_API_ADD_H_

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/jobs.h"
#include "core/error.h"
#include "core/json.h"

namespace lumbra::api {

// "web capture is not in this build": links, pages, bookmarks and posts
// cannot be saved yet.
extern const core::Error ErrNoWebCapture;

// The most tags and the most folders one add may name.
inline constexpr size_t kMaxAddTags = 200;
inline constexpr size_t kMaxAddFolders = 200;
// The longest note kept, in bytes; longer ones are cut at a character.
inline constexpr size_t kMaxAddNote = 65536;
// The most bytes of a JSON add body.
inline constexpr int64_t kMaxAddBody = 96 << 20;
// The longest wait of an add, in seconds.
inline constexpr int kMaxAddWait = 30;

// What to add. Keys are read in any letter case; unknown keys are ignored.
struct AddRequest {
  std::string Type;  // "url", "page", "bookmark", "path", "data", "quote"; "" inferred
  std::string URL, Name, Referer, HTML, Screenshot;
  bool HTMLCut = false, Video = false, Sync = false;
  std::string Path;
  std::vector<std::string> Paths;
  std::string Data, Filename, Text, Icon;
  std::vector<std::string> Folders, Tags;
  std::string Note, Source;
  bool AllowDuplicate = false;
  std::string Meta;  // the page metadata record as JSON text; "" when not given

  // Never read from JSON.
  std::string Origin;  // "extension" for a browser extension; "" otherwise
  std::string Lib;     // the target library's id, set by the add
};

// Reads an AddRequest from its JSON object.
core::Result<AddRequest> DecodeAddRequest(const core::Json& obj);

// The answer: "type", "jobs" (always), "items" (only when waited for).
struct AddResponse {
  std::string Type;
  std::vector<std::string> Jobs;
  std::vector<JobItem> Items;
};
core::Json AddResponseJSON(const AddResponse& r);

// A refusal of a request's content: its code and message; answered 400.
struct BadRequest {
  std::string Code;
  std::string Message;
};
// The error carrying a BadRequest (its text is the message).
core::Error BadRequestError(std::string code, std::string message);

// The note cut to at most kMaxAddNote bytes without splitting a character.
std::string CutNote(std::string note);

// The wait of "wait=<seconds>": 0 when it does not parse or is negative, at
// most kMaxAddWait.
int AddWaitSeconds(std::string_view text);

// The job ids of path adds by the add's key, while they run. Holds at most
// kMaxKeys keys.
class InFlight {
 public:
  static constexpr size_t kMaxKeys = 256;
  using Running = std::function<bool(const std::string& job)>;

  // The jobs of key when one of them still runs; empty otherwise.
  std::vector<std::string> Find(const std::string& key,
                                const Running& running) const;
  // Stores the jobs of key; when full, keys none of whose jobs runs go
  // first, then any until there is room.
  void Put(const std::string& key, std::vector<std::string> jobs,
           const Running& running);
  size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<std::string>> keys_;
};

}  // namespace lumbra::api

#endif  // LUMBRA_API_ADD_H_
