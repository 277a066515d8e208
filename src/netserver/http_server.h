// The HTTP side of the server (Boost.Beast): connections, time-outs, size limits, routing to
// the endpoints and the search page, basic authentication for the page, and a log line per
// request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "netserver/api.h"
#include "netserver/search_api.h"
#include "netserver/search_page.h"

namespace netserver {

struct HttpSettings {
  std::string address;          // to listen on
  std::uint16_t port = 0;       // 0: any free port (told through `listening`)
  std::string base;             // "" or "/so": the path before "/api/…" and the page
  int timeout_seconds = 60;     // for reading one request body, and for each piece of a reply
  // From a connection's start, or the end of its last reply, to a whole request header: short,
  // so that idle and trickling connections give their slot back soon.
  int header_timeout_seconds = 10;
  std::uint64_t max_body = 0;   // bytes of one request body
  std::string password;         // of the search page
  unsigned threads = 4;
  std::size_t max_connections = 512;
  std::size_t max_connections_per_address = 64;
};

// A line for the console, safe to call from any thread.
using LogSink = std::function<void(const std::string&)>;

// Serves until SIGINT or SIGTERM. `listening` is told the port once the socket listens.
// `housekeeping` runs once a minute (dropping idle uploads); connections turned away for
// being too many are counted in the log then, not one line each. Throws std::runtime_error with a
// message for the user when the address cannot be used.
void serve(const HttpSettings& settings, Api& api, std::shared_ptr<const BuiltPage> page,
           SearchApi& search, const LogSink& log,
           const std::function<void(std::uint16_t)>& listening,
           const std::function<void()>& housekeeping);

// A request target's path joined to the route it asks for, "" when it is none of ours.
enum class Route { none, page, machines, upload, chunk, search, facets };
inline constexpr std::string_view SEARCH_PATH = "/api/search";
inline constexpr std::string_view FACETS_PATH = "/api/facets";
Route route_of(std::string_view path, std::string_view base);

// The path of a request target without its query: "/so/x" of "/so/x?a=1", and of the absolute
// form "http://host:8800/so/x?a=1" that a proxy may send.
std::string_view target_path(std::string_view target);

// `base` as the settings give it ("so", "/so/", "/") made "" or "/so".
std::string normalize_base(std::string_view base);

}  // namespace netserver
