#include "client/upload.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "base/interrupt.h"
#include "base/unicode.h"
#include "base/version.h"
#include "formats/upload_protocol.h"
#include "platform/crypto.h"
#include "platform/platform.h"

namespace client {

using upload_protocol::CHUNK_PATH;
using upload_protocol::CHUNK_SIZE;
using upload_protocol::DIRECT_MAX;
using upload_protocol::MACHINES_PATH;
using upload_protocol::UPLOAD_PATH;
namespace action = upload_protocol::action;
namespace field = upload_protocol::field;
namespace reply_key = upload_protocol::reply;

namespace {

constexpr std::string_view MARKER = "@@KQJSON@@";
constexpr int TEST_TIMEOUT = 20;
constexpr int DIRECT_TIMEOUT = 600;
constexpr int INIT_TIMEOUT = 60;
constexpr int CHUNK_TIMEOUT = 180;
constexpr int FINISH_TIMEOUT = 900;
constexpr int ABORT_TIMEOUT = 30;
constexpr int CHUNK_ATTEMPTS = 3;
// Replies nest two or three levels; nlohmann's dump, copy and comparison recurse once per level,
// so a deeper value could overflow the stack (a Windows thread has only 1 MiB of it).
constexpr int MAX_REPLY_DEPTH = 64;

ServerReply failure(std::string msg) {
  ServerReply reply = ServerReply::object();
  reply[reply_key::OK] = false;
  reply[reply_key::MSG] = std::move(msg);
  return reply;
}

// Whether arrays and objects nest deeper than MAX_REPLY_DEPTH anywhere in the text, counted
// in one pass without recursion. Brackets inside strings do not count. For valid JSON this is the
// value's depth; for invalid JSON it is at least the depth the parser reaches before it gives up.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (in_string) {
      if (ch == '\\') {
        ++i;  // the escaped character, a quote perhaps, ends nothing
      } else if (ch == '"') {
        in_string = false;
      }
    } else if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > MAX_REPLY_DEPTH) return true;
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
  return false;
}

enum class JsonRead { value, not_json, too_deep };

// Only whole JSON texts count; a reply with anything after its value is not data. The parser
// never sees a text nested too deep, so no recursive code ever meets such a value.
JsonRead read_json(const std::string& text, ServerReply& out) {
  if (nested_too_deep(text)) return JsonRead::too_deep;
  out = ServerReply::parse(text, nullptr, /*allow_exceptions=*/false);
  return out.is_discarded() ? JsonRead::not_json : JsonRead::value;
}

// The JSON after the first marker of a success reply's body, or a failure record that starts with
// `returned` and quotes the first `excerpt` characters of a body that is not JSON.
ServerReply success_reply(const std::string& body, std::string_view returned,
                          std::size_t excerpt) {
  std::string text = drop_invalid_utf8(body);
  if (const std::size_t at = text.find(MARKER); at != std::string::npos) {
    text.erase(0, at + MARKER.size());
  }
  ServerReply reply;
  switch (read_json(text, reply)) {
    case JsonRead::value:
      return reply;
    case JsonRead::too_deep:
      return failure(std::string(returned) + "数据嵌套太深（超过 " +
                     std::to_string(MAX_REPLY_DEPTH) + " 层）");
    case JsonRead::not_json:
      break;
  }
  return failure(std::string(returned) + "不是数据：" + first_chars(text, excerpt));
}

// The HTTP client's description of a failed exchange, led by a plain explanation of the common
// cases; the client's own text stays in brackets for whoever has to dig further.
// An error status in words, for a reply that does not say what is wrong itself.
std::string status_problem(int status) {
  const std::string answered = "服务器回答 " + std::to_string(status);
  if (status == 401 || status == 403) return answered + "（没有权限：请核对上传密钥）";
  if (status == 404) return answered + "（找不到这个地址：请核对服务器地址，例如 http://域名/so）";
  if (status >= 500) return answered + "（服务器出错了，请稍后再试）";
  return answered;
}

std::string connection_problem(const platform::HttpResponse& response) {
  const auto explained = [&response](std::string_view plain) {
    return std::string(plain) + "（" + response.error + "）";
  };
  switch (response.failure) {
    case platform::HttpFailure::name_not_found:
      return explained("找不到服务器地址");
    case platform::HttpFailure::cannot_connect:
      return explained("该地址上没有服务器应答");
    case platform::HttpFailure::timed_out:
      return explained("服务器没有及时回应");
    case platform::HttpFailure::untrusted_certificate:
      return explained("服务器证书未通过验证");
    case platform::HttpFailure::tls_failed:
      return explained("无法建立安全连接");
    case platform::HttpFailure::connection_cut:
      return explained("连接中途断开");
    case platform::HttpFailure::too_large:
      // The client's text here says only that it stopped reading, which this already says.
      return "服务器的回复超过 " + std::to_string(platform::MAX_REPLY_BODY / 1048576) +
             " MB，已停止接收";
    case platform::HttpFailure::other:
      break;
  }
  return response.error;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// size / 1 MiB with two decimals, rounded half to even on the exact quotient, so both builds
// print the same digits whatever their printf does.
std::string mebibytes_text(std::uint64_t size) {
  const std::uint64_t mib = 1048576;
  const std::uint64_t scaled = size * 100;
  std::uint64_t hundredths = scaled / mib;
  const std::uint64_t rest = scaled % mib;
  if (rest * 2 > mib || (rest * 2 == mib && hundredths % 2 == 1)) ++hundredths;
  const std::uint64_t cents = hundredths % 100;
  return std::to_string(hundredths / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

// The server's notion of "true": anything but false, null, zero and empty values.
bool truthy(const ServerReply& value) {
  switch (value.type()) {
    case ServerReply::value_t::null:
    case ServerReply::value_t::discarded:
      return false;
    case ServerReply::value_t::boolean:
      return value.get<bool>();
    case ServerReply::value_t::number_integer:
    case ServerReply::value_t::number_unsigned:
    case ServerReply::value_t::number_float:
      return value.get<double>() != 0.0;
    case ServerReply::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    default:  // array, object, binary
      return !value.empty();
  }
}

[[noreturn]] void unwind_interrupt() {
  base::check_interrupt();
  throw base::Interrupted{};
}

}  // namespace

// ---- pieces of the protocol ----

std::string form_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '_' || byte == '.' ||
                      byte == '-' || byte == '~';
    if (kept) {
      out += ch;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  return out;
}

std::string new_uuid_hex() {
  std::array<std::uint8_t, 16> bytes{};
  platform::random_bytes(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    out += HEX[byte >> 4];
    out += HEX[byte & 0x0F];
  }
  return out;
}

std::string drop_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A bad sequence loses only its first byte here; the bytes after it are judged afresh, so a
    // sequence cut short never swallows the valid character that follows it.
    const std::string_view candidate = bytes.substr(i, length);
    if (candidate.size() == length && unicode::valid_utf8(candidate)) {
      out.append(candidate);
      i += length;
    } else {
      ++i;
    }
  }
  return out;
}

std::string first_chars(std::string_view utf8, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < utf8.size(); ++end) {
    if ((static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) continue;  // continuation byte
    if (seen == count) break;
    ++seen;
  }
  return std::string(utf8.substr(0, end));
}

std::string server_base(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  if (address.empty() || address.find("://") != std::string_view::npos) {
    return std::string(address);
  }
  return "http://" + std::string(address);
}

// ---- reading replies ----

bool reply_ok(const ServerReply& reply) { return truthy(reply_member(reply, reply_key::OK)); }

const ServerReply& reply_member(const ServerReply& reply, std::string_view key) {
  static const ServerReply NONE;
  if (!reply.is_object()) return NONE;
  const auto found = reply.find(std::string(key));
  return found == reply.end() ? NONE : *found;
}

std::string shown_text(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size() && count < SHOWN_CHARS; ++count) {
    const unicode::Utf8Step step = unicode::utf8_step(text, pos);
    const char32_t c = step.code_point;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += ' ';
    } else if (step.valid) {
      out.append(text.substr(pos, step.length));
    } else {
      unicode::append_utf8(out, unicode::REPLACEMENT);
    }
    pos += step.length;
  }
  if (pos < text.size()) out += "…";
  return out;
}

std::string reply_text(const ServerReply& value) {
  if (value.is_string()) return shown_text(value.get_ref<const std::string&>());
  return shown_text(
      value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace));
}

std::string reply_message(const ServerReply& reply) {
  const ServerReply& msg = reply_member(reply, reply_key::MSG);
  return reply_text(truthy(msg) ? msg : reply);
}

ServerReply read_post_reply(const platform::HttpResponse& response) {
  switch (response.outcome) {
    case platform::HttpOutcome::rejected:
      throw std::runtime_error(response.error);
    case platform::HttpOutcome::interrupted:
      unwind_interrupt();
    case platform::HttpOutcome::failed:
      return failure("连不上服务器（" + connection_problem(response) + "）");
    case platform::HttpOutcome::reply:
      break;
  }
  if (is_success(response.status)) return success_reply(response.body, "服务器返回的", 300);
  // An error reply is never cut at the marker: a server that wants its own message shown sends
  // plain JSON with the error status. One nested too deep is shown like any other unreadable body.
  const std::string text = drop_invalid_utf8(response.body);
  ServerReply reply;
  if (read_json(text, reply) == JsonRead::value) return reply;
  return failure("HTTP " + std::to_string(response.status) + "：" + first_chars(text, 200));
}

ServerReply read_test_reply(const platform::HttpResponse& response) {
  switch (response.outcome) {
    case platform::HttpOutcome::interrupted:
      unwind_interrupt();
    case platform::HttpOutcome::rejected:
    case platform::HttpOutcome::failed:
      return failure("连不上：" + connection_problem(response));
    case platform::HttpOutcome::reply:
      break;
  }
  if (!is_success(response.status)) {
    // The network edition says in JSON what is wrong (a wrong key, say): its message is shown,
    // as a failure whatever else the reply claims. Anything else gets its status in words; the
    // reason phrase is English, or junk.
    const std::string text = drop_invalid_utf8(response.body);
    ServerReply reply;
    if (read_json(text, reply) == JsonRead::value && truthy(reply_member(reply, reply_key::MSG))) {
      return failure(reply_text(reply_member(reply, reply_key::MSG)));
    }
    return failure("连不上：" + status_problem(response.status));
  }
  return success_reply(response.body, "返回的", 200);
}

// ---- requests ----

MultipartBody _multipart(const std::vector<FormField>& fields, const std::vector<FilePart>& files) {
  const std::string boundary = "----Quorrin" + new_uuid_hex();
  return {multipart::write_form(boundary, fields, files), multipart::form_content_type(boundary)};
}

ServerReply _post(const std::string& url, std::string_view body, const std::string& ctype,
                  int timeout_seconds) {
  const platform::HttpHeaders headers = {
      {"Content-Type", ctype},
      {"User-Agent", "quorrin/" + std::string(base::VERSION)},
  };
  return read_post_reply(platform::http_post(url, body, headers, timeout_seconds));
}

ServerReply check_server(std::string_view server, std::string_view token) {
  const std::string url =
      server_base(server) + MACHINES_PATH + "?" + field::TOKEN + "=" +
      form_encode(token);
  return read_test_reply(platform::http_get(url, TEST_TIMEOUT));
}

void _multipart_abort(const std::string& base, std::string_view token, const std::string& uid) {
  const MultipartBody abort = _multipart({
      {field::ACTION, action::ABORT},
      {field::TOKEN, std::string(token)},
      {field::UPLOAD, uid},
  });
  try {
    _post(base + CHUNK_PATH, abort.body, abort.content_type, ABORT_TIMEOUT);
  } catch (const std::exception&) {
    // The upload has failed already; the abort is a courtesy to the server.
  }
}

ServerReply upload_manifest(std::string_view server, std::string_view token,
                            const std::string& path, const LogLine& log, const LogLine& progress) {
  const auto write_log = [&log](const std::string& line) {
    if (log) {
      log(line);
    } else {
      platform::write_out(line + "\n");
    }
  };
  const auto status = platform::file_status(path);
  if (!status) throw std::runtime_error("无法读取清单文件：" + path);
  const std::uint64_t size = status->size;
  const std::string name = base_name(path);
  write_log("上传 " + name + "（" + mebibytes_text(size) + " MB）…");
  const auto content = platform::read_file(path);
  if (!content) throw std::runtime_error("无法读取清单文件：" + path);
  const std::string base = server_base(server);
  const std::string token_text(token);

  if (size <= DIRECT_MAX) {
    const MultipartBody direct =
        _multipart({{field::TOKEN, token_text}}, {{field::FILE, name, *content}});
    return _post(base + UPLOAD_PATH, direct.body, direct.content_type, DIRECT_TIMEOUT);
  }

  const std::string chunk_url = base + CHUNK_PATH;
  const std::string uid = new_uuid_hex();
  const std::uint64_t total = (size + CHUNK_SIZE - 1) / CHUNK_SIZE;
  const std::string total_text = std::to_string(total);

  const MultipartBody init = _multipart({
      {field::ACTION, action::INIT},
      {field::TOKEN, token_text},
      {field::UPLOAD, uid},
      {field::NAME, name},
      {field::TOTAL, total_text},
      {field::SIZE, std::to_string(size)},
  });
  ServerReply reply = _post(chunk_url, init.body, init.content_type, INIT_TIMEOUT);
  if (!reply_ok(reply)) return reply;

  const std::string_view bytes = *content;
  for (std::uint64_t index = 0; index < total; ++index) {
    // A file that shrank after it was measured yields short or empty trailing chunks.
    const std::uint64_t begin = std::min<std::uint64_t>(index * CHUNK_SIZE, bytes.size());
    const std::string_view chunk = bytes.substr(begin, CHUNK_SIZE);
    const std::string number = std::to_string(index + 1);
    bool delivered = false;
    for (int attempt = 1; attempt <= CHUNK_ATTEMPTS && !delivered; ++attempt) {
      // Built anew for every attempt, so that each retry carries its own boundary.
      const MultipartBody body = _multipart(
          {
              {field::ACTION, action::CHUNK},
              {field::TOKEN, token_text},
              {field::UPLOAD, uid},
              {field::INDEX, std::to_string(index)},
              {field::TOTAL, total_text},
          },
          {{field::DATA, "part", chunk}});
      reply = _post(chunk_url, body.body, body.content_type, CHUNK_TIMEOUT);
      delivered = reply_ok(reply);
      if (!delivered) {
        write_log("  第 " + number + "/" + total_text + " 片失败（" + reply_message(reply) +
                  "），重试 " + std::to_string(attempt) + "/" + std::to_string(CHUNK_ATTEMPTS));
      }
    }
    if (!delivered) {
      _multipart_abort(base, token, uid);
      return reply;
    }
    const std::string sent = "  分片 " + number + "/" + total_text + "  " +
                             std::to_string((index + 1) * 100 / total) + "%";
    if (progress) {
      progress(sent);
    } else {
      write_log(sent);
    }
  }

  const MultipartBody finish = _multipart({
      {field::ACTION, action::FINISH},
      {field::TOKEN, token_text},
      {field::UPLOAD, uid},
      {field::TOTAL, total_text},
      {field::NAME, name},
  });
  return _post(chunk_url, finish.body, finish.content_type, FINISH_TIMEOUT);
}

}  // namespace client
