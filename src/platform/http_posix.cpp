// HTTP through libcurl. Certificate checks are libcurl's defaults, set again explicitly so that no
// later edit can turn them off by accident.

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/http.h"
#include "platform/platform.h"

namespace platform {
namespace {

struct Transfer {
  std::string body;
  long status = 0;
  std::string reason;
  bool too_large = false;
};

// Returning less than was given makes libcurl stop the transfer at once (CURLE_WRITE_ERROR), so
// a body past the bound is neither kept nor read further.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (bytes > MAX_REPLY_BODY - transfer.body.size()) {
    transfer.too_large = true;
    return 0;
  }
  transfer.body.append(data, bytes);
  return bytes;
}

// Keeps the reason phrase of the last status line: interim "100 Continue" lines come first.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.reason.clear();
    const std::size_t code = line.find(' ');
    const std::size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (text != std::string_view::npos) {
      std::string_view reason = line.substr(text + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
        reason.remove_suffix(1);
      }
      transfer.reason = reason;
    }
  }
  return size * count;
}

// Returning non-zero makes libcurl give up the transfer, so Ctrl+C is not stuck behind a long
// time-out.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return interrupt_requested() ? 1 : 0;
}

// libcurl's messages name hosts and ports, not whole addresses, but a query must never reach a
// message whatever a later libcurl version writes.
std::string without_query_text(std::string text, std::string_view url) {
  const std::size_t mark = url.find('?');
  if (mark == std::string_view::npos || mark + 1 >= url.size()) return text;
  const std::string query(url.substr(mark + 1));
  for (std::size_t at = text.find(query); at != std::string::npos; at = text.find(query, at)) {
    text.replace(at, query.size(), "…");
  }
  return text;
}

HttpFailure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::name_not_found;
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::cannot_connect;
    case CURLE_OPERATION_TIMEDOUT:  // also the stall bound of LOW_SPEED_TIME
      return HttpFailure::timed_out;
    case CURLE_PEER_FAILED_VERIFICATION:  // what was once CURLE_SSL_CACERT
    case CURLE_SSL_CACERT_BADFILE:        // no trust store to verify against
      return HttpFailure::untrusted_certificate;
    case CURLE_SSL_CONNECT_ERROR:
      return HttpFailure::tls_failed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpFailure::connection_cut;
    default:
      return HttpFailure::other;
  }
}

HttpResponse rejected(std::string_view url, std::string_view why) {
  HttpResponse response;
  response.outcome = HttpOutcome::rejected;
  response.error = "地址无效（" + std::string(why) + "）：" + url_without_query(url);
  return response;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

HttpResponse exchange(const std::string& url, const std::string_view* post_body,
                      const HttpHeaders& headers, int timeout_seconds) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  // Parse the address first, without libcurl's scheme guessing: an address without http:// or
  // https:// is refused before any connection, as it would be by any strict client.
  std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
  if (!parsed) return rejected(url, "out of memory");
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return rejected(url, curl_url_strerror(rc));
  }
  char* scheme_text = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_text, 0);
  const std::string scheme = scheme_text ? scheme_text : "";
  curl_free(scheme_text);
  if (scheme != "http" && scheme != "https") {
    return rejected(url, "unsupported scheme \"" + scheme + "\"");
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return rejected(url, "out of memory");
  CURL* h = curl.get();
  Transfer transfer;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, CurlDeleter> header_list;
  // libcurl would otherwise announce bodies over 1 KiB with "Expect: 100-continue" and wait for a
  // go-ahead that plain servers never send.
  if (post_body) {
    header_list.reset(curl_slist_append(header_list.release(), "Expect:"));
  }
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  }

  curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  // The time-out bounds the connection and each silence, not the whole exchange: less than one
  // byte a second for that long counts as a stalled transfer.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_seconds));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_seconds));
  if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  if (post_body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(h);
  HttpResponse response;
  if (code == CURLE_ABORTED_BY_CALLBACK && interrupt_requested()) {
    response.outcome = HttpOutcome::interrupted;
    return response;
  }
  if (code != CURLE_OK) {
    response.outcome = HttpOutcome::failed;
    response.failure = transfer.too_large ? HttpFailure::too_large : failure_of(code);
    const std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    response.error = without_query_text(detail, url);
    return response;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.status);
  response.outcome = HttpOutcome::reply;
  response.status = transfer.status;
  response.reason = std::move(transfer.reason);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace

HttpResponse http_get(const std::string& url, int timeout_seconds) {
  return exchange(url, nullptr, {}, timeout_seconds);
}

HttpResponse http_post(const std::string& url, std::string_view body, const HttpHeaders& headers,
                       int timeout_seconds) {
  return exchange(url, &body, headers, timeout_seconds);
}

}  // namespace platform
