// The client of the network edition's server: multipart bodies, the uniform reading of replies,
// the connection test and the manifest upload. Every exchange answers with a ServerReply instead
// of failing; only an unusable address (POST) or an unreadable manifest raises an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/multipart.h"
#include "platform/http.h"

namespace client {

// The server's JSON value, or a failure made here: {"ok": false, "msg": text}. Ordered, so that
// a reply shown whole keeps the server's own member order.
using ServerReply = nlohmann::ordered_json;

using multipart::FilePart;
using multipart::FormField;

struct MultipartBody {
  std::string body;
  std::string content_type;  // "multipart/form-data; boundary=…"
};

// A new boundary ("----Quorrin" + 32 hex digits of a version-4 UUID) on every call, so that every
// retry of a request carries its own.
MultipartBody _multipart(const std::vector<FormField>& fields,
                         const std::vector<FilePart>& files = {});

// One POST with Content-Type `ctype` and the User-Agent "quorrin/<VERSION>". Throws
// std::runtime_error when the address is refused before connecting, base::Interrupted on Ctrl+C.
ServerReply _post(const std::string& url, std::string_view body, const std::string& ctype,
                  int timeout_seconds = 120);

// The address requests go to: trailing "/" removed, and "http://" put in front of an address
// typed without a scheme ("so.school.cn/so"), which the HTTP client would refuse.
std::string server_base(std::string_view address);

// GET <server>/api/machines.php?token=<form-encoded token>; never throws, except on Ctrl+C.
ServerReply check_server(std::string_view server, std::string_view token);

using LogLine = std::function<void(const std::string&)>;

// Sends the manifest in one request up to upload_protocol::DIRECT_MAX bytes, else through init,
// chunks (three attempts each), finish, or abort after a chunk's third failure. Messages go to
// `log`; the line of each chunk sent ("  分片 3/8  37%") goes to `progress`, to be shown in
// place, or to `log` when there is no `progress`. Throws std::runtime_error, having sent
// nothing, when the file cannot be measured or read.
ServerReply upload_manifest(std::string_view server, std::string_view token,
                            const std::string& path, const LogLine& log = nullptr,
                            const LogLine& progress = nullptr);

// Best effort: the reply and any failure are ignored.
void _multipart_abort(const std::string& base, std::string_view token, const std::string& uid);

// ---- reading replies (apart from the network, so it can be checked without a server) ----

ServerReply read_post_reply(const platform::HttpResponse& response);
ServerReply read_test_reply(const platform::HttpResponse& response);

// `ok` present and neither false, null, 0, "", [] nor {}.
bool reply_ok(const ServerReply& reply);
// A member of an object reply, or null when the reply is no object or lacks it.
const ServerReply& reply_member(const ServerReply& reply, std::string_view key);

// ---- showing server text (whoever answers a plain-http address may write it) ----

inline constexpr std::size_t SHOWN_CHARS = 300;

// Text from a reply made safe for the console: every control character (C0 with TAB, CR, LF and
// ESC; DEL; C1, U+0080 to U+009F) becomes one space, so that nothing a server sends can move the
// cursor, set the window title, clear the screen or start a line of its own, while a message
// spread over lines still reads as one line. Beyond SHOWN_CHARS characters it is cut, and "…"
// marks the cut. Invalid UTF-8 shows as U+FFFD.
std::string shown_text(std::string_view text);
// A value as shown to the user, through shown_text: a text without quotes, anything else as
// compact JSON. Every line that prints a part of a reply takes it from here or reply_message.
std::string reply_text(const ServerReply& value);
// The reply's `msg` when it has a non-empty one, else the whole reply as text; shown as above.
std::string reply_message(const ServerReply& reply);

// ---- pieces of the protocol ----

// application/x-www-form-urlencoded: letters, digits and "_.-~" kept, space as "+", every other
// byte as %XX.
std::string form_encode(std::string_view text);
// 32 lower-case hex digits of a random version-4 UUID.
std::string new_uuid_hex();
// Invalid UTF-8 bytes dropped, as a lenient reader of server text must.
std::string drop_invalid_utf8(std::string_view bytes);
// The first `count` code points of valid UTF-8.
std::string first_chars(std::string_view utf8, std::size_t count);

}  // namespace client
