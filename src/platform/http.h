// One blocking HTTP exchange: libcurl on Linux, WinHTTP on Windows. HTTPS certificates are always
// verified; a certificate the system does not trust is a failed connection like any other.
#pragma once

#include <cstddef>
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

// Why a `failed` exchange failed, as far as the user can act on it; each backend sorts its own
// error codes into these, so that both builds explain a failure in the same words.
enum class HttpFailure {
  other,                  // none of the kinds below: the client's text is all there is
  name_not_found,         // the host (or proxy) name does not resolve
  cannot_connect,         // nothing accepts the connection: refused, unreachable
  timed_out,              // no connection, or no data, within the time-out
  untrusted_certificate,  // the HTTPS certificate failed verification
  tls_failed,             // the HTTPS handshake failed for a reason the client does not name
  connection_cut,         // the connection broke or closed before a whole reply came
  too_large,              // the body passed MAX_REPLY_BODY; the transfer was stopped right there
};

// A reply body beyond this is refused while it arrives: the server's replies are a few kilobytes,
// and without a bound a hostile or broken server could fill the memory.
inline constexpr std::size_t MAX_REPLY_BODY = 8 * 1024 * 1024;

struct HttpResponse {
  HttpOutcome outcome = HttpOutcome::failed;
  long status = 0;
  std::string reason;  // the status line's reason phrase, possibly empty
  std::string body;    // raw bytes, read whole, at most MAX_REPLY_BODY
  // For `failed` and `rejected`: what went wrong, in the client's words. It never quotes the
  // address's query, which may carry a secret.
  std::string error;
  HttpFailure failure = HttpFailure::other;  // for `failed`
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
