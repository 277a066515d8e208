/*
 * Collects the pieces of chunked uploads as files in one folder and keeps their bookkeeping in
 * memory. init() reserves the declared size against the limits, put() stores pieces in whatever
 * order they come, and finish() joins them; a successful finish, abort() and expire() all end in
 * close(), which gives the reservation back. mutex_ guards the map and the usage counts, while
 * each upload's own mutex gives its requests their turn. close() takes mutex_ while the upload's
 * mutex is held, so never lock an upload while holding mutex_.
 */
#include "netserver/chunks.h"

#include "platform/platform.h"

namespace netserver {
namespace {

ChunkOutcome outcome(ChunkStatus status, std::string msg) {
  ChunkOutcome out;
  out.status = status;
  out.msg = std::move(msg);
  return out;
}

// Used for ids never opened and for uploads closed in the meantime.
ChunkOutcome unknown() {
  return outcome(ChunkStatus::unknown, "这次分片上传不存在或已过期，请重新上传");
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)); }

}  // namespace

bool valid_upload_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// uploads_ starts empty, so piece files left by an earlier run belong to no upload and are
// removed. Every plain file in the folder goes, so it must not be shared with anything else.
ChunkUploads::ChunkUploads(std::string folder, ChunkLimits limits)
    : folder_(std::move(folder)), limits_(limits) {
  platform::create_dirs(folder_);
  std::vector<platform::DirEntry> entries;
  platform::list_dir(folder_, entries);
  for (const platform::DirEntry& entry : entries) {
    if (entry.kind == platform::EntryKind::file) {
      platform::remove_file(platform::join_path(folder_, entry.name));
    }
  }
}

// The name depends only on id and index, so a piece sent again replaces its earlier file.
std::string ChunkUploads::piece_path(const std::string& id, std::uint64_t index) const {
  return platform::join_path(folder_, id + "-" + std::to_string(index) + ".part");
}

// The caller holds upload.mutex and its own shared_ptr, because erasing the id drops the map's
// reference. `closed` tells requests that found the upload earlier and are waiting for their turn
// that it is gone.
void ChunkUploads::close(const std::string& id, Upload& upload) {
  upload.closed = true;
  // Files go before the id leaves the map; the other way round, a new upload under the same id
  // could lose pieces it had just written.
  for (std::uint64_t i = 0; i < upload.pieces.size(); ++i) {
    if (upload.pieces[i]) platform::remove_file(piece_path(id, i));
  }
  std::lock_guard lock(mutex_);
  uploads_.erase(id);
  Usage& mine = usage_[upload.owner];
  mine.open -= 1;
  // Gives back the declared size, as init() reserved it, however much was received.
  mine.space -= upload.size;
  if (mine.open == 0) usage_.erase(upload.owner);
  all_.open -= 1;
  all_.space -= upload.size;
}

// mutex_ is free again on return, so the upload may be closed before the caller locks it; put(),
// finish() and abort() therefore test `closed` once they have their turn.
std::shared_ptr<ChunkUploads::Upload> ChunkUploads::find(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = uploads_.find(id);
  return it == uploads_.end() ? nullptr : it->second;
}

ChunkOutcome ChunkUploads::init(const std::string& id, const std::string& owner,
                                const std::string& name, std::uint64_t total, std::uint64_t size,
                                Clock::time_point now) {
  if (!valid_upload_id(id)) return outcome(ChunkStatus::bad_request, "上传编号不对");
  if (name.empty()) return outcome(ChunkStatus::bad_request, "缺少文件名");
  if (size > limits_.max_size) {
    return outcome(ChunkStatus::too_large,
                   "清单太大（" + megabytes(size) + " MB），服务器最多收 " +
                       megabytes(limits_.max_size) + " MB");
  }
  // total > size refuses pieces that could not hold a byte each, and with them an empty upload:
  // size 0 fails for every total from 1 up.
  if (total == 0 || total > limits_.max_chunks || total > size) {
    return outcome(ChunkStatus::bad_request, "分片数不对");
  }
  // An init repeated with the same values succeeds and keeps the pieces already received, so a
  // client that lost the reply can send it again.
  std::shared_ptr<Upload> upload = find(id);
  if (upload) {
    std::lock_guard turn(upload->mutex);
    if (upload->owner != owner || upload->name != name || upload->total != total ||
        upload->size != size) {
      return outcome(ChunkStatus::bad_request, "这个上传编号已经用过了");
    }
    upload->last_seen = now;
    return {};
  }
  upload = std::make_shared<Upload>();
  upload->owner = owner;
  upload->name = name;
  upload->total = total;
  upload->size = size;
  upload->opened = now;
  upload->last_seen = now;
  // Held from here to the end, so the limits are checked and the counts raised in one step;
  // otherwise two inits could both take the last free place.
  std::lock_guard lock(mutex_);
  // Two inits of one id may both have found none above; the second finds the first here.
  if (uploads_.count(id)) return outcome(ChunkStatus::bad_request, "这个上传编号已经用过了");
  // A copy, so that a refused init leaves no empty entry in usage_.
  const Usage mine = usage_.count(owner) ? usage_.at(owner) : Usage{};
  const std::string later = "，请等它们传完或过一小时后再上传";
  if (mine.open >= limits_.max_open_per_owner) {
    return outcome(ChunkStatus::busy, "这个上传密钥已有 " + std::to_string(mine.open) +
                                          " 个分片上传没有完成" + later);
  }
  if (all_.open >= limits_.max_open) {
    return outcome(ChunkStatus::busy, "服务器上已有 " + std::to_string(all_.open) +
                                          " 个分片上传没有完成" + later);
  }
  // Counts declared sizes, not bytes received: with a limit of 100 MB and 60 MB held, another 40
  // MB fits and 41 MB does not.
  if (mine.space + size > limits_.max_space_per_owner) {
    return outcome(ChunkStatus::busy, "这个上传密钥没有完成的分片上传已占 " +
                                          megabytes(mine.space) + " MB，再收这份就超过 " +
                                          megabytes(limits_.max_space_per_owner) + " MB" + later);
  }
  if (all_.space + size > limits_.max_space) {
    return outcome(ChunkStatus::busy, "服务器上没有完成的分片上传已占 " + megabytes(all_.space) +
                                          " MB，再收这份就超过 " + megabytes(limits_.max_space) +
                                          " MB" + later);
  }
  // Sized only after every check, so a refused init allocates no list; an empty slot means the
  // piece has not arrived.
  upload->pieces.resize(total);
  uploads_.emplace(id, std::move(upload));
  Usage& held = usage_[owner];
  held.open += 1;
  held.space += size;
  all_.open += 1;
  all_.space += size;
  return {};
}

ChunkOutcome ChunkUploads::put(const std::string& id, std::uint64_t index, std::uint64_t total,
                               std::string_view bytes, Clock::time_point now) {
  const std::shared_ptr<Upload> upload = find(id);
  if (!upload) return unknown();
  std::lock_guard turn(upload->mutex);
  if (upload->closed) return unknown();
  if (total != upload->total) return outcome(ChunkStatus::bad_request, "分片总数和开始时说的不一样");
  if (index >= upload->total) return outcome(ChunkStatus::bad_request, "分片序号超出范围");
  if (bytes.size() > limits_.max_chunk) {
    return outcome(ChunkStatus::too_large, "分片太大，服务器每片最多收 " +
                                               std::to_string(limits_.max_chunk / 1024) + " KB");
  }
  // A piece sent again replaces its old size. With 600 bytes received, a piece of 200 resent as
  // 300 makes 600 - 200 + 300 = 700, and that must not exceed the declared size.
  const std::uint64_t before = upload->pieces[index].value_or(0);
  if (upload->received - before + bytes.size() > upload->size) {
    return outcome(ChunkStatus::bad_request, "分片加起来超过了开始时说的大小");
  }
  // Written before the counts change, so an exception here leaves them as they were.
  platform::write_file_atomic(piece_path(id, index), bytes);
  upload->received = upload->received - before + bytes.size();
  // An empty piece is stored as 0, which still counts as received, unlike an empty slot.
  upload->pieces[index] = bytes.size();
  upload->last_seen = now;
  return {};
}

// An incomplete upload stays open, so the client can send what is missing and finish again.
ChunkOutcome ChunkUploads::finish(const std::string& id, std::uint64_t total,
                                  const std::string& name, Clock::time_point now) {
  const std::shared_ptr<Upload> upload = find(id);
  if (!upload) return unknown();
  std::lock_guard turn(upload->mutex);
  if (upload->closed) return unknown();
  if (total != upload->total || name != upload->name) {
    return outcome(ChunkStatus::bad_request, "结束时的分片数或文件名和开始时不一样");
  }
  upload->last_seen = now;
  std::uint64_t missing = 0;
  for (const auto& piece : upload->pieces) missing += piece ? 0 : 1;
  // All pieces can be there and still add up to less than the declared size; that is incomplete
  // too.
  if (missing || upload->received != upload->size) {
    return outcome(ChunkStatus::incomplete,
                   "还差 " + std::to_string(missing) + " 片没收到，无法合并");
  }
  ChunkOutcome out;
  out.assembled.reserve(upload->size);
  // Joined by index, whatever order the pieces arrived in.
  for (std::uint64_t i = 0; i < upload->total; ++i) {
    const std::optional<std::string> piece = platform::read_file(piece_path(id, i));
    // The file must still have the size put() recorded. The exception leaves the upload open,
    // since close() comes only after the last piece is joined.
    if (!piece || piece->size() != *upload->pieces[i]) {
      throw std::runtime_error("分片文件读不出来：" + piece_path(id, i));
    }
    out.assembled += *piece;
  }
  out.name = upload->name;
  close(id, *upload);
  return out;
}

void ChunkUploads::abort(const std::string& id) {
  const std::shared_ptr<Upload> upload = find(id);
  if (!upload) return;
  std::lock_guard turn(upload->mutex);
  if (upload->closed) return;
  close(id, *upload);
}

// Works on a copy of the list, because close() locks mutex_ itself and waiting for an upload's
// turn must not hold up the others.
std::size_t ChunkUploads::expire(Clock::time_point now) {
  std::vector<std::pair<std::string, std::shared_ptr<Upload>>> idle;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, upload] : uploads_) idle.emplace_back(id, upload);
  }
  std::size_t dropped = 0;
  for (auto& [id, upload] : idle) {
    std::lock_guard turn(upload->mutex);
    // Both conditions must hold for an upload to stay: one that keeps receiving pieces is still
    // dropped once it reaches max_age.
    if (upload->closed ||
        (now - upload->last_seen < limits_.idle && now - upload->opened < limits_.max_age)) {
      continue;
    }
    close(id, *upload);
    ++dropped;
  }
  return dropped;
}

std::size_t ChunkUploads::open_uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_.size();
}

}  // namespace netserver
