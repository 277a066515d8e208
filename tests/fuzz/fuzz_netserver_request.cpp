// libFuzzer entry for the server's request path below HTTP: the multipart parser, the query
// decoder, the Basic credential reader and the three endpoints, on any content type and body.
// Every reply must be a JSON object with a boolean "ok" and a status the client knows; every
// form part must lie inside the body it was parsed from. The endpoints store what they accept
// in a scratch folder, so uploads, pieces and finishes run for real.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "formats/manifest_reader.h"
#include "formats/multipart.h"
#include "netserver/api.h"
#include "netserver/chunks.h"
#include "netserver/secrets.h"
#include "netserver/store.h"

namespace {

struct Scratch {
  std::filesystem::path folder;
  netserver::Store* store = nullptr;
  netserver::ChunkUploads* chunks = nullptr;
  netserver::Api* api = nullptr;

  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ql-fuzz-request-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    store = new netserver::Store((folder / "manifests").string(), manifest::MAX_MANIFEST_LINE);
    netserver::ChunkLimits limits;
    limits.max_size = 1 << 20;
    limits.max_chunk = 64 * 1024;
    limits.max_open = 8;
    limits.max_open_per_owner = 4;
    limits.max_space = 4 << 20;
    limits.max_space_per_owner = 2 << 20;
    chunks = new netserver::ChunkUploads((folder / "uploads").string(), limits);
    api = new netserver::Api({{"教务处", "tok"}, {"财务", "t2"}}, *store, *chunks,
                             {manifest::MAX_MANIFEST_LINE, 1 << 20}, nullptr);
    api->ready();
  }
  ~Scratch() { std::filesystem::remove_all(folder); }
};

void check_reply(const netserver::ApiReply& reply) {
  static const std::set<int> STATUSES = {200, 400, 403, 404, 409, 413, 429};
  if (!STATUSES.count(reply.status)) std::abort();
  const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object() || !body.contains("ok") || !body["ok"].is_boolean()) std::abort();
  if (body["ok"].get<bool>() != (reply.status == 200)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the content type; a short one is the boundary of a multipart type.
  const std::size_t line_end = input.find('\n');
  const std::string_view first = input.substr(0, line_end);
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  const std::string content_type = first.size() <= 70 && first.find(';') == std::string_view::npos
                                       ? "multipart/form-data; boundary=" + std::string(first)
                                       : std::string(first);

  const multipart::Form form = multipart::parse_form(content_type, body);
  for (const multipart::FormPart& part : form.parts) {
    if (part.value.data() < body.data() || part.value.data() + part.value.size() > body.data() + body.size()) {
      std::abort();
    }
  }
  check_reply(scratch.api->upload(content_type, body));
  check_reply(scratch.api->chunk(content_type, body));
  check_reply(scratch.api->machines(body));

  netserver::query_parameter(body, "token");
  netserver::basic_auth_password(body);
  return 0;
}
