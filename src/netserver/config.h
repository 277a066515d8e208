// The server's settings file beside the executable: written with defaults, a new random upload
// token and a new random search password on the first run, read on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netserver/secrets.h"

namespace netserver {

inline constexpr const char* SETTINGS_NAME = "网络版设置.ini";

// Where the search index lives: SQLite in the data folder, or a PostgreSQL database that
// several servers may share, each under its own site name.
struct IndexSettings {
  std::string engine = "sqlite";  // or "postgresql"
  std::string connection;         // libpq keyword form, without the password
  std::string password;           // kept apart, so it is never shown with the connection
  std::string site;
  bool all_sites = false;  // search every site's machines, not only this one's
};

struct ServerSettings {
  std::string listen = "0.0.0.0";
  std::uint16_t port = 8800;
  std::string base = "/so";  // normalized: "" or "/name"
  std::string data = "data";  // relative to the executable's folder, or absolute
  std::vector<UploadToken> tokens;
  std::string password;
  std::uint64_t max_manifest_mb = 512;
  int timeout_seconds = 60;
  int header_timeout_seconds = 10;
  unsigned threads = 4;
  std::size_t max_connections = 512;
  std::size_t max_connections_per_address = 64;
  bool bind_machines = true;
  std::uint64_t max_records = 2000000;
  std::size_t max_open_uploads = 64;
  std::size_t max_open_uploads_per_token = 16;
  std::uint64_t max_upload_space_mb = 4 * 512;            // unless set: 4 × max_manifest_mb
  std::uint64_t max_upload_space_mb_per_token = 2 * 512;  // unless set: 2 × max_manifest_mb
  IndexSettings index;
};

// The text of a first settings file, with Chinese comments, `line_end` after every line.
std::string first_settings_text(std::string_view token, std::string_view password,
                                 std::string_view line_end);

// Reads the settings; throws std::runtime_error naming the line or the setting that is wrong,
// also when no upload token or no password is set.
ServerSettings parse_server_settings(std::string_view text, std::string_view label);

}  // namespace netserver
