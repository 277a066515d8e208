// The bookkeeping of chunked uploads: which uploads are open, which pieces have arrived, and
// putting a finished upload together. Pieces wait on disk, so many large uploads at once cost
// no memory; an upload nobody has touched for an hour is dropped with its pieces.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netserver {

using Clock = std::chrono::steady_clock;

struct ChunkLimits {
  std::uint64_t max_size = 0;         // bytes of one whole manifest
  std::uint64_t max_chunk = 0;        // bytes of one piece
  std::uint64_t max_chunks = 100000;  // pieces of one upload
  Clock::duration idle = std::chrono::hours(1);
};

enum class ChunkStatus {
  ok,
  bad_request,  // a field is missing or contradicts the upload (400)
  unknown,      // no such open upload: never begun, aborted, finished or expired (404)
  too_large,    // passes a size limit (413)
  incomplete,   // finish before every piece arrived (409)
};

struct ChunkOutcome {
  ChunkStatus status = ChunkStatus::ok;
  std::string msg;          // Chinese, for the reply when status is not ok
  std::string assembled;    // finish: the whole file
  std::string name;         // finish: the file name given at init
};

// An upload id as the client makes it: 32 lower-case hexadecimal digits.
bool valid_upload_id(std::string_view id);

class ChunkUploads {
 public:
  // Pieces are kept in `folder` as "<id>-<index>.part"; whatever an earlier run left there is
  // removed, since its uploads cannot be finished any more.
  ChunkUploads(std::string folder, ChunkLimits limits);

  // Opens an upload. The same id coming back with the same name, count and size (an init
  // repeated after its reply was lost) finds the upload as it stands.
  ChunkOutcome init(const std::string& id, const std::string& name, std::uint64_t total,
                    std::uint64_t size, Clock::time_point now);
  // Stores piece `index`; a piece that comes again (a retry after a lost reply) replaces the
  // earlier copy.
  ChunkOutcome put(const std::string& id, std::uint64_t index, std::uint64_t total,
                   std::string_view bytes, Clock::time_point now);
  // Puts the pieces together and closes the upload. A finish whose reply was lost and that
  // comes again finds no open upload; the caller answers it from its memory of finished ids.
  ChunkOutcome finish(const std::string& id, std::uint64_t total, const std::string& name,
                      Clock::time_point now);
  // Closes the upload and removes its pieces; an unknown id is no failure.
  void abort(const std::string& id);
  // Drops the uploads idle for longer than the limit. Returns how many.
  std::size_t expire(Clock::time_point now);

  std::size_t open_uploads() const;

 private:
  struct Upload {
    std::mutex mutex;  // one request of an upload at a time
    std::string name;
    std::uint64_t total = 0;
    std::uint64_t size = 0;
    std::vector<std::optional<std::uint64_t>> pieces;  // bytes of each piece that arrived
    std::uint64_t received = 0;
    Clock::time_point last_seen;
    bool closed = false;  // finished or aborted while a request waited for its turn
  };

  std::shared_ptr<Upload> find(const std::string& id);
  std::string piece_path(const std::string& id, std::uint64_t index) const;
  void remove_pieces(const std::string& id, const Upload& upload);

  std::string folder_;
  ChunkLimits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Upload>> uploads_;
};

}  // namespace netserver
