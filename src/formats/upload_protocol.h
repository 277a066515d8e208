// The upload protocol between the client and the network edition's server, in one place for
// both sides: the endpoints, the form fields, the chunk actions, the reply keys and the sizes.
// A name changed here changes on both ends; a size that one side could no longer take from the
// other fails the build.
#pragma once

#include <cstdint>

namespace upload_protocol {

// After the server's base path ("" or "/so").
inline constexpr char MACHINES_PATH[] = "/api/machines.php";  // GET ?token=: the connection test
inline constexpr char UPLOAD_PATH[] = "/api/upload.php";      // POST: a whole manifest
inline constexpr char CHUNK_PATH[] = "/api/chunk.php";        // POST: one step of a chunked upload

// Form fields of the POST bodies (multipart/form-data), and the query of the connection test.
namespace field {
inline constexpr char TOKEN[] = "token";
inline constexpr char FILE[] = "file";      // the manifest of a direct upload, a file part
inline constexpr char ACTION[] = "action";  // of a chunk request: one of `action`
inline constexpr char UPLOAD[] = "upload";  // the upload's id: 32 lower-case hex digits
inline constexpr char NAME[] = "name";      // the manifest's file name (init, finish)
inline constexpr char TOTAL[] = "total";    // pieces in all
inline constexpr char SIZE[] = "size";      // bytes in all (init)
inline constexpr char INDEX[] = "index";    // of a piece, from 0
inline constexpr char DATA[] = "data";      // the piece's bytes, a file part
}  // namespace field

namespace action {
inline constexpr char INIT[] = "init";
inline constexpr char CHUNK[] = "chunk";
inline constexpr char FINISH[] = "finish";
inline constexpr char ABORT[] = "abort";
}  // namespace action

// The JSON replies: {"ok", "msg"} always; an accepted manifest adds "result" with "rows" (of
// this machine), "total" (of all machines) and "sec"; the connection test adds "machines", a
// list of {"name", "file_count"}, and "total".
namespace reply {
inline constexpr char OK[] = "ok";
inline constexpr char MSG[] = "msg";
inline constexpr char RESULT[] = "result";
inline constexpr char ROWS[] = "rows";
inline constexpr char TOTAL[] = "total";
inline constexpr char SEC[] = "sec";
inline constexpr char MACHINES[] = "machines";
inline constexpr char ITEMS[] = "items";  // the same list, as other servers of the protocol name it
inline constexpr char NAME[] = "name";
inline constexpr char FILE_COUNT[] = "file_count";
}  // namespace reply

inline constexpr std::uint64_t DIRECT_MAX = 1536000;  // 1,500 KiB: larger manifests go in chunks
inline constexpr std::uint64_t CHUNK_SIZE = 921600;   // 900 KiB: every piece but the last
// The largest request body the server reads. The room above the client's largest body is for
// the multipart framing and for other clients' piece sizes.
inline constexpr std::uint64_t MAX_BODY = 4ull << 20;
inline constexpr std::uint64_t FRAMING_ROOM = 64 * 1024;  // the fields and boundaries of one body
static_assert(DIRECT_MAX + FRAMING_ROOM <= MAX_BODY, "a direct upload would be refused");
static_assert(CHUNK_SIZE + FRAMING_ROOM <= MAX_BODY, "a piece would be refused");
static_assert(CHUNK_SIZE < DIRECT_MAX, "a manifest just over the direct limit needs two pieces");

}  // namespace upload_protocol
