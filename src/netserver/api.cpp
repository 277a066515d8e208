/*
 * Answers requests whose parts are already separated with a status and a JSON body. The endpoints
 * refuse until ready() has been called, and check the token before they touch the store or the
 * chunked uploads. A direct upload goes from the parsed form into store_manifest; a chunked one
 * gathers its pieces in ChunkUploads, and its finish hands the joined bytes to the same
 * store_manifest, so both kinds pass the same checks. Replies of finished chunked uploads stay in
 * finished_, under finished_mutex_, until expire() drops them.
 */
#include "netserver/api.h"

#include <cmath>
#include <charconv>

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "formats/manifest_reader.h"
#include "formats/multipart.h"
#include "formats/upload_protocol.h"

namespace netserver {
namespace {

namespace act = upload_protocol::action;
namespace form_field = upload_protocol::field;
namespace key = upload_protocol::reply;

using json = nlohmann::ordered_json;

constexpr std::string_view WRONG_TOKEN = "上传密钥不对：请核对 set.ini 里的 token，或用 --set-token 重新设置";

// The replace handler turns invalid UTF-8 into U+FFFD; with the library's default, dump() would
// throw on it.
ApiReply reply(int status, const json& body) {
  ApiReply out;
  out.status = status;
  out.body = body.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
  return out;
}

ApiReply failure(int status, std::string_view msg) {
  return reply(status, json{{key::OK, false}, {key::MSG, msg}});
}

ApiReply wrong_token() { return failure(403, WRONG_TOKEN); }

ApiReply loading() { return failure(503, "服务器刚启动，正在读取已有的清单，请稍后再试"); }

// Call it only when form.error is set: whatever is not too_large, even none, comes out as 400.
ApiReply form_failure(const multipart::Form& form) {
  return form.error == multipart::FormError::too_large ? failure(413, "请求太大：" + form.problem)
                                             : failure(400, "请求格式不对：" + form.problem);
}

// A part sent with a file name does not count as a field. Absent and empty fields both give "", so
// callers cannot tell them apart.
std::string field(const multipart::Form& form, std::string_view name) {
  const multipart::FormPart* part = form.find(name);
  return part && !part->file_name ? std::string(part->value) : std::string();
}

// Digits only, to the end of the text: "12" gives 12, while "", "-1", "+5", "12a" and a number
// beyond 64 bits give nothing.
std::optional<std::uint64_t> whole_field(const multipart::Form& form, std::string_view name) {
  const std::string text = field(form, name);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "%41" becomes 4 * 16 + 1 = 65, "A". A percent sign without two hex digits after it stays as it
// is, so "%4" and "100%" pass through unchanged.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && base::hex_value(text[i + 1]) >= 0 &&
               base::hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(base::hex_value(text[i + 1]) * 16 + base::hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Rounded to hundredths: 1.2345 s becomes 123.45, then 123, then 1.23.
double seconds_since(Clock::time_point started) {
  const double sec = std::chrono::duration<double>(Clock::now() - started).count();
  return std::round(sec * 100) / 100;
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)); }

}  // namespace

// The first pair of that name wins. Names are decoded before they are compared, and a name without
// "=" counts as present with an empty value.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Moves past the pair before the name is compared, so that `continue` goes on to the next one.
    // The npos case needs its own branch: npos + 1 wraps to 0 and would start the same query
    // again.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// The store, the chunk uploads and the bindings are not owned, and must outlive this object.
Api::Api(std::vector<UploadToken> tokens, Store& store, ChunkUploads& chunks, ApiLimits limits,
         std::function<void(const std::string& machine)> changed, MachineTokens* bindings)
    : tokens_(std::move(tokens)),
      store_(store),
      chunks_(chunks),
      limits_(limits),
      changed_(std::move(changed)),
      bindings_(bindings) {}

void Api::ready() { ready_ = true; }

// A missing token is matched as an empty one.
ApiReply Api::machines(std::string_view query) {
  if (!ready_) return loading();
  const std::optional<std::string> label =
      match_token(tokens_, query_parameter(query, form_field::TOKEN).value_or(""));
  if (!label) return wrong_token();
  json list = json::array();
  for (const StoredMachine& machine : store_.machines()) {
    list.push_back({{key::NAME, machine.name}, {key::FILE_COUNT, machine.rows}});
  }
  ApiReply out =
      reply(200, json{{key::OK, true}, {key::MACHINES, list}, {key::TOTAL, store_.total_rows()}});
  out.token_label = *label;
  return out;
}

// Checks run from cheap to costly: size, then the strict read, then the record count. Only a
// manifest that passes them all reaches the token binding, and only an accepted claim reaches the
// store.
ApiReply Api::store_manifest(std::string_view bytes, const std::string& label,
                             Clock::time_point started) {
  if (bytes.size() > limits_.max_manifest) {
    return failure(413, "清单太大（" + megabytes(bytes.size()) + " MB），服务器最多收 " +
                            megabytes(limits_.max_manifest) + " MB");
  }
  manifest::ReadOptions strict;
  strict.policy = manifest::Policy::strict;
  strict.max_line = limits_.max_line;
  const manifest::Reading upload = manifest::read_bytes(bytes, strict);
  // A line over the limit is a matter of size, hence 413; other read failures mean the manifest is
  // not valid and give 400.
  if (upload.failure == manifest::Failure::line_too_long) {
    return failure(413, "清单的" + upload.problem);
  }
  if (upload.failure != manifest::Failure::none) {
    return failure(400, "上传的不是有效的清单：" + upload.problem);
  }
  // A browser holds about a million entries in a gigabyte: one machine of many millions would
  // take every user's page down with it.
  if (upload.records > limits_.max_records) {
    return failure(413, "这台电脑的清单有 " + std::to_string(upload.records) +
                            " 条记录，服务器每台电脑最多收 " + std::to_string(limits_.max_records) +
                            " 条");
  }
  std::string notice;
  // The claim comes after validation, so a malformed manifest cannot bind a machine to a token,
  // and before save(), so an upload under another token leaves the stored manifest alone.
  if (bindings_) {
    const Claim claim = bindings_->claim(upload.machine, label);
    switch (claim.outcome) {
      case ClaimOutcome::matches:
        break;
      case ClaimOutcome::other_token: {
        ApiReply out = failure(403, "电脑“" + upload.machine + "”的清单只收它第一次上传时用的密钥（" +
                                        claim.bound_to + "）");
        // Set on the refusal as well, so that the log names the machine.
        out.machine = upload.machine;
        return out;
      }
      case ClaimOutcome::bound_now:
        notice = "  电脑 " + upload.machine + " 从此只收密钥 " + label + " 的上传";
        break;
      case ClaimOutcome::rebound:
        notice = "  电脑 " + upload.machine + " 原来的密钥 " + claim.bound_to +
                 " 已不在设置里，从此只收密钥 " + label + " 的上传";
        break;
    }
  }
  const std::uint64_t total = store_.save(upload.machine, bytes, upload.records);
  // Told after save(), so a listener that reads the store finds the new manifest. The test is
  // needed because calling an empty std::function throws.
  if (changed_) changed_(upload.machine);
  ApiReply out = reply(200, json{{key::OK, true},
                                 {key::MSG, "已收到"},
                                 {key::RESULT, {{key::ROWS, upload.records},
                                             {key::TOTAL, total},
                                             {key::SEC, seconds_since(started)}}}});
  out.machine = upload.machine;
  out.notice = std::move(notice);
  return out;
}

// The clock starts before the form is parsed, so "sec" covers parsing, checking and storing, but
// not receiving the body.
ApiReply Api::upload(std::string_view content_type, std::string_view body) {
  if (!ready_) return loading();
  const Clock::time_point started = Clock::now();
  const multipart::Form form = multipart::parse_form(content_type, body);
  if (form.error != multipart::FormError::none) return form_failure(form);
  const std::optional<std::string> label = match_token(tokens_, field(form, form_field::TOKEN));
  if (!label) return wrong_token();
  const multipart::FormPart* file = form.find(form_field::FILE);
  // The reverse of field(): the manifest must come as a file part, so a plain field named "file"
  // is refused.
  if (!file || !file->file_name) return failure(400, "请求里没有清单文件");
  ApiReply out = store_manifest(file->value, *label, started);
  // Set on whatever store_manifest answered, so refused manifests are logged with their token too.
  out.token_label = *label;
  return out;
}

// Each step carries the token and the upload id, and both are checked before the action is looked
// at. A successful finish returns from its own branch; the other outcomes meet in the switch at
// the end, which turns a ChunkStatus into an HTTP status.
ApiReply Api::chunk(std::string_view content_type, std::string_view body) {
  if (!ready_) return loading();
  const Clock::time_point started = Clock::now();
  const multipart::Form form = multipart::parse_form(content_type, body);
  if (form.error != multipart::FormError::none) return form_failure(form);
  const std::optional<std::string> label = match_token(tokens_, field(form, form_field::TOKEN));
  if (!label) return wrong_token();
  const std::string action = field(form, form_field::ACTION);
  const std::string id = field(form, form_field::UPLOAD);
  // The id becomes part of the piece files' names, so nothing but hex digits may go further.
  if (!valid_upload_id(id)) return failure(400, "上传编号不对");

  ChunkOutcome outcome;
  ApiReply out;
  if (action == act::INIT) {
    const auto total = whole_field(form, form_field::TOTAL);
    const auto size = whole_field(form, form_field::SIZE);
    if (!total || !size) return failure(400, "缺少分片数或大小");
    outcome = chunks_.init(id, *label, field(form, form_field::NAME), *total, *size, started);
  } else if (action == act::CHUNK) {
    const auto index = whole_field(form, form_field::INDEX);
    const auto total = whole_field(form, form_field::TOTAL);
    const multipart::FormPart* data = form.find(form_field::DATA);
    // An empty piece passes here as long as it is a file part; its size is judged in put().
    if (!index || !total || !data || !data->file_name) return failure(400, "分片请求缺少内容");
    outcome = chunks_.put(id, *index, *total, data->value, started);
  } else if (action == act::FINISH) {
    const auto total = whole_field(form, form_field::TOTAL);
    if (!total) return failure(400, "缺少分片数");
    {
      // Looked up before chunks_.finish(), because a successful finish closes the upload and a
      // repeat would be told it is unknown. The block releases the lock before the slow joining
      // and storing, so other finishes need not wait for them.
      std::lock_guard lock(finished_mutex_);
      const auto done = finished_.find(id);
      if (done != finished_.end()) return done->second.first;
    }
    outcome = chunks_.finish(id, *total, field(form, form_field::NAME), started);
    // Pieces joined does not mean manifest accepted: store_manifest may still refuse it, and its
    // reply is the one the client gets.
    if (outcome.status == ChunkStatus::ok) {
      out = store_manifest(outcome.assembled, *label, started);
      out.token_label = *label;
      std::lock_guard lock(finished_mutex_);
      // Refusals by store_manifest are kept as well, since the pieces are gone by now and a
      // repeated finish could not be judged again. The hour in expire() counts from this moment,
      // not from `started`.
      finished_[id] = {out, Clock::now()};
      return out;
    }
  } else if (action == act::ABORT) {
    // The outcome keeps its default, which stands for success, so aborting an unknown or already
    // closed upload also answers 200.
    chunks_.abort(id);
  } else {
    return failure(400, "不认识的分片动作");
  }
  // An `ok` here comes from init, chunk or abort.
  switch (outcome.status) {
    case ChunkStatus::ok: out = reply(200, json{{key::OK, true}}); break;
    case ChunkStatus::bad_request: out = failure(400, outcome.msg); break;
    case ChunkStatus::unknown: out = failure(404, outcome.msg); break;
    case ChunkStatus::too_large: out = failure(413, outcome.msg); break;
    case ChunkStatus::incomplete: out = failure(409, outcome.msg); break;
    case ChunkStatus::busy: out = failure(429, outcome.msg); break;
  }
  out.token_label = *label;
  return out;
}

// The only place that removes entries from finished_, so it has to be called regularly or the map
// keeps growing. A reply goes once it is more than an hour old.
void Api::expire(Clock::time_point now) {
  std::lock_guard lock(finished_mutex_);
  for (auto it = finished_.begin(); it != finished_.end();) {
    // erase() invalidates its iterator and returns the next one, so the loop must take its result
    // instead of advancing.
    it = now - it->second.second > std::chrono::hours(1) ? finished_.erase(it) : std::next(it);
  }
}

}  // namespace netserver
