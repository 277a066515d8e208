// The bookkeeping of chunked uploads: which uploads are open, which pieces have arrived, and
// putting a finished upload together. Pieces wait on disk, so many large uploads at once cost
// little memory; an upload nobody has touched for an hour, or begun six hours ago, is dropped
// with its pieces. Open
// uploads are bounded in number and in the bytes they announced, for each token and in all, so
// that uploads begun and never finished cannot fill the memory or the disk.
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
  // However busy, an upload is dropped this long after its init: pieces trickled in one by one
  // cannot hold their place and their space for ever.
  Clock::duration max_age = std::chrono::hours(6);
  std::size_t max_open = 64;            // open uploads in all
  std::size_t max_open_per_owner = 16;  // of one token
  std::uint64_t max_space = 2048ull << 20;           // bytes the open uploads announced, in all
  std::uint64_t max_space_per_owner = 1024ull << 20;  // of one token
};

enum class ChunkStatus {
  ok,
  bad_request,  // a field is missing or contradicts the upload (400)
  unknown,      // no such open upload: never begun, aborted, finished or expired (404)
  too_large,    // passes a size limit (413)
  incomplete,   // finish before every piece arrived (409)
  busy,         // too many open uploads, or too many bytes announced (429)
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

  // Opens an upload for `owner` (the token's label), its announced `size` counted against the
  // space of the open uploads until it is finished, aborted or dropped. The same id coming back
  // from the same owner with the same name, count and size (an init repeated after its reply
  // was lost) finds the upload as it stands.
  ChunkOutcome init(const std::string& id, const std::string& owner, const std::string& name,
                    std::uint64_t total, std::uint64_t size, Clock::time_point now);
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
  // Drops the uploads idle for longer than the limit or open for longer than their most.
  // Returns how many.
  std::size_t expire(Clock::time_point now);

  std::size_t open_uploads() const;

 private:
  struct Upload {
    std::mutex mutex;  // one request of an upload at a time
    std::string owner;
    std::string name;
    std::uint64_t total = 0;
    std::uint64_t size = 0;
    std::vector<std::optional<std::uint64_t>> pieces;  // bytes of each piece that arrived
    std::uint64_t received = 0;
    Clock::time_point opened;
    Clock::time_point last_seen;
    bool closed = false;  // finished or aborted while a request waited for its turn
  };

  struct Usage {
    std::size_t open = 0;
    std::uint64_t space = 0;
  };

  std::shared_ptr<Upload> find(const std::string& id);
  std::string piece_path(const std::string& id, std::uint64_t index) const;
  // Removes the upload's pieces and forgets it; its turn (`upload.mutex`) is held.
  void close(const std::string& id, Upload& upload);

  std::string folder_;
  ChunkLimits limits_;
  mutable std::mutex mutex_;  // guards the three below
  std::map<std::string, std::shared_ptr<Upload>> uploads_;
  std::map<std::string, Usage> usage_;  // by owner, only owners with an open upload
  Usage all_;
};

}  // namespace netserver
