// One blocking HTTP exchange: libcurl on Linux, WinHTTP on Windows. HTTPS certificates are always
// verified; a certificate the system does not trust is a failed connection like any other.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class HttpOutcome {
  reply,     // the server answered: `status`, `reason` and `body` are set
  failed,    // no usable reply: resolving, connecting, TLS, a time-out, a cut connection
  rejected,  // the address was refused before any connection was tried (no http/https scheme…)
  interrupted,  // Ctrl+C arrived while waiting; the exchange was given up
};

struct HttpResponse {
  HttpOutcome outcome = HttpOutcome::failed;
  long status = 0;
  std::string reason;  // the status line's reason phrase, possibly empty
  std::string body;    // raw bytes, read whole
  // For `failed` and `rejected`: what went wrong, in the client's words. It never quotes the
  // address's query, which may carry a secret.
  std::string error;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// `timeout_seconds` bounds the connection and every wait for data, not the whole exchange, so a
// large upload over a slow but steady line is not cut off. Redirects and proxies follow the
// client's own defaults. Only the headers given are added: no User-Agent unless asked for.
HttpResponse http_get(const std::string& url, int timeout_seconds);
HttpResponse http_post(const std::string& url, std::string_view body, const HttpHeaders& headers,
                       int timeout_seconds);

// The address without its query and fragment, for messages.
inline std::string url_without_query(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

}  // namespace platform
