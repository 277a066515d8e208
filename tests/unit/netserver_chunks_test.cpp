
/*
 * Drives the store of chunked uploads through its life: `init` announces an upload, `put` brings
 * pieces in any order, `finish` joins them, and `abort` or `expire` drops them. Each call gets its
 * time as an argument, so hours pass in the tests without waiting. Besides the returned status,
 * the tests count the files in the folder and the open uploads, since an upload that ends must
 * give back both its disk space and its place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netserver/chunks.h"
#include "platform/platform.h"

#include "temp_dir.h"

namespace {

using netserver::ChunkLimits;
using netserver::ChunkStatus;
using netserver::ChunkUploads;
using netserver::Clock;
using test_support::TempDir;
using test_support::text_of;

// 32 lowercase hex digits. The made-up ids below, such as 32 times `a` or `1`, keep to the same
// form, so they are not refused as bad ids.
const std::string ID = "0123456789abcdef0123456789abcdef";

// Tiny limits, so that a few dozen bytes reach them: 101 announced bytes or a piece of 41 are
// already too many.
ChunkLimits limits() {
  ChunkLimits l;
  l.max_size = 100;
  l.max_chunk = 40;
  return l;
}

std::size_t files_in(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  platform::list_dir(folder, entries);
  return entries.size();
}

TEST(NetserverChunks, PiecesInAnyOrderRetriedAndRepeated) {
  TempDir dir("ql-chunks-");
  const std::string folder = text_of(dir.path() / "u");
  ChunkUploads uploads(folder, limits());
  const auto now = Clock::now();
  // The 70 bytes are the sum of the pieces sent below, 30 + 30 + 10. `finish` compares against
  // both the piece count and this size.
  ASSERT_EQ(uploads.init(ID, "教务处", "m.jsonl", 3, 70, now).status, ChunkStatus::ok);
  // A repeated init (its reply was lost) is accepted; a different one under the same id not.
  EXPECT_EQ(uploads.init(ID, "教务处", "m.jsonl", 3, 70, now).status, ChunkStatus::ok);
  EXPECT_EQ(uploads.init(ID, "教务处", "m.jsonl", 2, 70, now).status, ChunkStatus::bad_request);
  // The last piece comes first, so nothing may depend on pieces arriving by index.
  EXPECT_EQ(uploads.put(ID, 2, 3, std::string(10, 'c'), now).status, ChunkStatus::ok);
  EXPECT_EQ(uploads.put(ID, 0, 3, std::string(30, 'x'), now).status, ChunkStatus::ok);
  // Piece 1 has not come yet. An incomplete finish leaves the upload open, so the client can send
  // what is lacking and finish again.
  EXPECT_EQ(uploads.finish(ID, 3, "m.jsonl", now).status, ChunkStatus::incomplete);
  // Piece 0 again, now with other bytes: the later copy counts, once.
  EXPECT_EQ(uploads.put(ID, 0, 3, std::string(30, 'a'), now).status, ChunkStatus::ok);
  EXPECT_EQ(uploads.put(ID, 1, 3, std::string(30, 'b'), now).status, ChunkStatus::ok);
  const auto done = uploads.finish(ID, 3, "m.jsonl", now);
  ASSERT_EQ(done.status, ChunkStatus::ok) << done.msg;
  // Joined by index, not by arrival. If the replaced copy of piece 0 were counted as well, the sum
  // would be 100 bytes instead of 70.
  EXPECT_EQ(done.assembled, std::string(30, 'a') + std::string(30, 'b') + std::string(10, 'c'));
  EXPECT_EQ(done.name, "m.jsonl");
  EXPECT_EQ(files_in(folder), 0u);
  EXPECT_EQ(uploads.open_uploads(), 0u);
  // Finished means closed.
  EXPECT_EQ(uploads.put(ID, 0, 3, "a", now).status, ChunkStatus::unknown);
  EXPECT_EQ(uploads.finish(ID, 3, "m.jsonl", now).status, ChunkStatus::unknown);
}

TEST(NetserverChunks, RefusalsAndTheirKinds) {
  TempDir dir("ql-chunks-");
  ChunkUploads uploads(text_of(dir.path() / "u"), limits());
  const auto now = Clock::now();
  // `got` is filled while the table is being built, so the calls have all run before the loop
  // compares the first of them.
  struct Case {
    const char* what;
    ChunkStatus got;
    ChunkStatus expected;
  };
  ASSERT_EQ(uploads.init(ID, "教务处", "m", 2, 50, now).status, ChunkStatus::ok);
  // Entries of a braced list are evaluated from left to right, and the rows rely on it because
  // they share the upload ID of 2 pieces and 50 bytes. After a piece of 40, one of 11 would make
  // 51 and is refused. The refused piece leaves nothing behind: 9 bytes then fit, and 40 + 9 = 49
  // is one short at the finish. Moving a row can change the results of others.
  const std::vector<Case> cases = {
      {"bad id", uploads.init("XYZ", "教务处", "m", 1, 1, now).status, ChunkStatus::bad_request},
      {"no name", uploads.init(std::string(32, 'a'), "教务处", "", 1, 1, now).status, ChunkStatus::bad_request},
      {"manifest over the limit", uploads.init(std::string(32, 'b'), "教务处", "m", 3, 101, now).status,
       ChunkStatus::too_large},
      {"no pieces", uploads.init(std::string(32, 'c'), "教务处", "m", 0, 10, now).status, ChunkStatus::bad_request},
      {"more pieces than bytes", uploads.init(std::string(32, 'd'), "教务处", "m", 11, 10, now).status,
       ChunkStatus::bad_request},
      {"unknown upload", uploads.put(std::string(32, 'e'), 0, 1, "x", now).status, ChunkStatus::unknown},
      {"total changed", uploads.put(ID, 0, 3, "x", now).status, ChunkStatus::bad_request},
      {"index out of range", uploads.put(ID, 2, 2, "x", now).status, ChunkStatus::bad_request},
      {"piece over the limit", uploads.put(ID, 0, 2, std::string(41, 'x'), now).status,
       ChunkStatus::too_large},
      {"pieces over the announced size", (uploads.put(ID, 0, 2, std::string(40, 'x'), now),
                                          uploads.put(ID, 1, 2, std::string(11, 'x'), now).status),
       ChunkStatus::bad_request},
      {"finish with another name", uploads.finish(ID, 2, "other", now).status, ChunkStatus::bad_request},
      {"finish short of bytes", (uploads.put(ID, 1, 2, std::string(9, 'x'), now),
                                 uploads.finish(ID, 2, "m", now).status),
       ChunkStatus::incomplete},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(NetserverChunks, OpenUploadsAreBoundedPerTokenAndInAll) {
  TempDir dir("ql-chunks-");
  ChunkLimits bounds = limits();
  bounds.max_open = 4;
  bounds.max_open_per_owner = 2;
  bounds.max_space = 100;
  bounds.max_space_per_owner = 60;
  ChunkUploads uploads(text_of(dir.path() / "u"), bounds);
  const auto now = Clock::now();
  const auto id = [](char c) { return std::string(32, c); };
  struct Step {
    const char* what;
    char id;
    const char* owner;
    std::uint64_t size;
    ChunkStatus expected;
    const char* msg;  // a part of the refusal's message
  };
  // Each step builds on the uploads left by the ones before. A fills its space with 30 + 30 = 60.
  // B's 50 would make 110 of 100 in all, but 31 makes 91; 30 more would give B 61 of its 60. C's 9
  // then reaches exactly 100. Some steps break two limits at once, and the message shows which is
  // reported: the count before the space, and the owner's space before the total.
  const std::vector<Step> steps = {
      {"first of A", '1', "A", 30, ChunkStatus::ok, ""},
      {"second of A", '2', "A", 30, ChunkStatus::ok, ""},
      {"third of A: too many of one token", '3', "A", 1, ChunkStatus::busy, "这个上传密钥已有 2 个"},
      {"B over the space in all", '3', "B", 50, ChunkStatus::busy, "服务器上没有完成的分片上传已占 0 MB"},
      {"B within it", '3', "B", 31, ChunkStatus::ok, ""},
      {"B over its own space", '4', "B", 30, ChunkStatus::busy, "这个上传密钥没有完成的分片上传已占"},
      {"C takes the last place", '4', "C", 9, ChunkStatus::ok, ""},
      {"D: too many in all", '5', "D", 1, ChunkStatus::busy, "服务器上已有 4 个"},
  };
  for (const Step& step : steps) {
    const auto got = uploads.init(id(step.id), step.owner, "m", 1, step.size, now);
    EXPECT_EQ(got.status, step.expected) << step.what;
    // An empty `msg` is found in any string, so the accepted steps are not held to a text.
    EXPECT_NE(got.msg.find(step.msg), std::string::npos) << step.what << ": " << got.msg;
  }
  EXPECT_EQ(uploads.open_uploads(), 4u);
  // A place and its space come back when an upload is aborted, finished or dropped.
  uploads.abort(id('1'));
  EXPECT_EQ(uploads.init(id('5'), "D", "m", 1, 1, now).status, ChunkStatus::ok);
  ASSERT_EQ(uploads.put(id('4'), 0, 1, std::string(9, 'c'), now).status, ChunkStatus::ok);
  ASSERT_EQ(uploads.finish(id('4'), 1, "m", now).status, ChunkStatus::ok);
  EXPECT_EQ(uploads.init(id('6'), "B", "m", 1, 29, now).status, ChunkStatus::ok);
  EXPECT_EQ(uploads.init(id('7'), "E", "m", 1, 1, now).status, ChunkStatus::busy);
  // Two hours pass the idle limit for all four. A's 60 and B's 40 then fit exactly into the 100,
  // which shows that no space stayed booked.
  EXPECT_EQ(uploads.expire(now + std::chrono::hours(2)), 4u);
  EXPECT_EQ(uploads.init(id('7'), "A", "m", 1, 60, now).status, ChunkStatus::ok);
  EXPECT_EQ(uploads.init(id('8'), "B", "m", 1, 40, now).status, ChunkStatus::ok);
  // Another token cannot take over an open upload by repeating its init.
  EXPECT_EQ(uploads.init(id('8'), "A", "m", 1, 40, now).status, ChunkStatus::bad_request);
}

TEST(NetserverChunks, AbortAndIdleUploadsLeaveNothingBehind) {
  TempDir dir("ql-chunks-");
  const std::string folder = text_of(dir.path() / "u");
  ChunkUploads uploads(folder, limits());
  const auto start = Clock::now();
  const std::string other = std::string(32, 'f');
  ASSERT_EQ(uploads.init(ID, "教务处", "m", 2, 20, start).status, ChunkStatus::ok);
  ASSERT_EQ(uploads.init(other, "教务处", "m", 2, 20, start).status, ChunkStatus::ok);
  ASSERT_EQ(uploads.put(ID, 0, 2, "0123456789", start).status, ChunkStatus::ok);
  // This piece restarts the idle time of `other` at minute 30, while that of ID still runs from
  // `start`.
  ASSERT_EQ(uploads.put(other, 0, 2, "0123456789", start + std::chrono::minutes(30)).status,
            ChunkStatus::ok);
  EXPECT_EQ(files_in(folder), 2u);

  // An hour after its last piece, ID goes; `other` was touched later and stays.
  EXPECT_EQ(uploads.expire(start + std::chrono::minutes(59)), 0u);
  EXPECT_EQ(uploads.expire(start + std::chrono::minutes(61)), 1u);
  // The time passed is `start`, well within the hour, yet the upload is unknown: once expired it
  // is closed, whatever time a later call gives.
  EXPECT_EQ(uploads.put(ID, 1, 2, "x", start).status, ChunkStatus::unknown);
  EXPECT_EQ(files_in(folder), 1u);

  uploads.abort(other);
  uploads.abort(other);  // twice is harmless
  EXPECT_EQ(files_in(folder), 0u);
  EXPECT_EQ(uploads.open_uploads(), 0u);

  // An upload kept busy piece by piece still goes six hours after it began.
  ASSERT_EQ(uploads.init(ID, "教务处", "m", 100, 100, start).status, ChunkStatus::ok);
  // Sends pieces 1 to 7 at minutes 50 to 350, so the gap never reaches an hour. At six hours the
  // last piece is only 10 minutes old, and so only the age of the whole upload can end it.
  for (int minute = 50; minute < 6 * 60; minute += 50) {
    ASSERT_EQ(uploads.put(ID, minute / 50, 100, "x", start + std::chrono::minutes(minute)).status,
              ChunkStatus::ok);
    ASSERT_EQ(uploads.expire(start + std::chrono::minutes(minute + 1)), 0u) << minute;
  }
  EXPECT_EQ(uploads.expire(start + std::chrono::hours(6)), 1u);
  EXPECT_EQ(files_in(folder), 0u);
}

TEST(NetserverChunks, PiecesOfAnEarlierRunAreCleared) {
  TempDir dir("ql-chunks-");
  const std::string folder = text_of(dir.path() / "u");
  // The folder must exist before the leftover piece can be written, and both must happen before
  // the constructor runs, as that is what clears it.
  platform::create_dirs(folder);
  platform::write_file_atomic(platform::join_path(folder, ID + "-0.part"), "old");
  ChunkUploads uploads(folder, limits());
  EXPECT_EQ(files_in(folder), 0u);
  // Clearing also means no resuming: an id from before the restart is unknown until a new `init`.
  EXPECT_EQ(uploads.put(ID, 0, 1, "x", Clock::now()).status, ChunkStatus::unknown);
}

}  // namespace
