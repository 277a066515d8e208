// The three endpoints the client calls, apart from HTTP: each takes the request's parts and
// answers with a status and the JSON the client reads ({"ok", "msg", "result": {"rows",
// "total", "sec"}}, or "machines" for the connection test).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "netserver/chunks.h"
#include "netserver/machine_tokens.h"
#include "netserver/secrets.h"
#include "netserver/store.h"

namespace netserver {

struct ApiReply {
  int status = 200;
  std::string body;         // JSON text
  std::string machine;      // for the log: the machine an upload was for
  std::string token_label;  // for the log: whose token it was
  std::string notice;       // for the log: a line of its own after the request's, when set
};

struct ApiLimits {
  std::size_t max_line = 0;          // bytes of one manifest line
  std::uint64_t max_manifest = 0;    // bytes of one manifest
  std::uint64_t max_records = UINT64_MAX;  // records of one machine
};

// A query parameter form-decoded ("+" is a space, %XX a byte); nothing when absent.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name);

class Api {
 public:
  // `changed` is told the machine of every manifest stored. With `bindings`, each machine takes
  // uploads only from the token of its first one; without, any token may upload any machine.
  Api(std::vector<UploadToken> tokens, Store& store, ChunkUploads& chunks, ApiLimits limits,
      std::function<void(const std::string& machine)> changed, MachineTokens* bindings = nullptr);

  // Until ready() every endpoint answers 503: the stored manifests are still being read.
  void ready();

  ApiReply machines(std::string_view query);
  ApiReply upload(std::string_view content_type, std::string_view body);
  ApiReply chunk(std::string_view content_type, std::string_view body);

  // Forgets finished uploads older than the chunk idle time; see chunk().
  void expire(Clock::time_point now);

 private:
  ApiReply store_manifest(std::string_view bytes, const std::string& label,
                          Clock::time_point started);

  std::vector<UploadToken> tokens_;
  Store& store_;
  ChunkUploads& chunks_;
  ApiLimits limits_;
  std::function<void(const std::string& machine)> changed_;
  MachineTokens* bindings_;
  std::atomic<bool> ready_{false};
  // Replies of finished chunked uploads, so that a finish repeated after its reply was lost
  // gets the same answer instead of "unknown upload".
  std::mutex finished_mutex_;
  std::map<std::string, std::pair<ApiReply, Clock::time_point>> finished_;
};

}  // namespace netserver
