// HTTP through WinHTTP, in its synchronous mode. Certificates are checked by the system's trust
// store; no SECURITY_FLAG_IGNORE_* is ever set, so an untrusted certificate fails the request.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <string>

#include "platform/http.h"
#include "platform/win_text.h"

namespace platform {
namespace {

// WinHTTP's messages live in winhttp.dll, not in the system table. No brackets of its own: the
// text is shown inside the plain explanation's.
std::string error_text(const char* call, DWORD error) {
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW store the address of its own buffer here,
  // hence the cast of a pointer to a pointer below and the LocalFree once the text is copied.
  wchar_t* message = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD n = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), error, 0,
                                 reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (n > 0 && message != nullptr) text = narrow(std::wstring_view(message, n));
  if (message != nullptr) LocalFree(message);
  // System messages usually end in a line break, which would split the sentence this text is put
  // into.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  // For error 12007 from WinHttpSendRequest this gives "WinHttpSendRequest 错误 12007", then "：" and
  // the system's words if it has any.
  std::string out = std::string(call) + " 错误 " + std::to_string(error);
  if (!text.empty()) out += "：" + text;
  return out;
}

// Owns one WinHTTP handle, which may be null. Copying is deleted because two owners would close
// the same handle twice.
struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Only the kind is coarse: the error text still holds the exact number, so codes that end up in
// `other` can be told apart there.
HttpFailure failure_of(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return HttpFailure::name_not_found;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return HttpFailure::cannot_connect;
    case ERROR_WINHTTP_TIMEOUT:
      return HttpFailure::timed_out;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return HttpFailure::untrusted_certificate;
    // Wine's WinHTTP reports a refused certificate this way too, without saying why.
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return HttpFailure::tls_failed;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return HttpFailure::connection_cut;
    default:
      return HttpFailure::other;
  }
}

// Leaves the `failure` kind at its default; callers that know the kind set it afterwards.
HttpResponse failure(HttpOutcome outcome, std::string error) {
  HttpResponse response;
  response.outcome = outcome;
  response.error = std::move(error);
  return response;
}

// The failure of the WinHTTP call just made, its error code sorted into a kind.
HttpResponse failed(const char* call) {
  // Must come first: building the strings below, or closing handles as exchange() returns, may
  // overwrite the thread's last error.
  const DWORD error = GetLastError();
  HttpResponse response = failure(HttpOutcome::failed, error_text(call, error));
  response.failure = failure_of(error);
  return response;
}

// Runs one request from address to complete body, each WinHTTP step using the handle the step
// before it made. `rejected` means the address was refused before a session was opened; later
// errors give `failed`. A null `post_body` sends no body. Every return closes the handles in
// reverse order: request, connection, session.
HttpResponse exchange(const std::string& url, const wchar_t* method,
                      const std::string_view* post_body, const HttpHeaders& headers,
                      int timeout_seconds) {
  const std::wstring wide_url = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // With null pointers, a length of -1 asks WinHttpCrackUrl to point into `wide_url` instead of
  // copying. So `wide_url` must outlive `parts`, and the pieces have no terminator of their own:
  // they are copied by length below.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts)) {
    return failure(HttpOutcome::rejected,
                   "地址无效（" + error_text("WinHttpCrackUrl", GetLastError()) + "）：" +
                       url_without_query(url));
  }
  if ((parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
      parts.dwHostNameLength == 0) {
    return failure(HttpOutcome::rejected, "地址无效：" + url_without_query(url));
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (target.empty()) target = L"/";
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment is never sent.
  if (const std::size_t hash = target.find(L'#'); hash != std::wstring::npos) target.resize(hash);

  // No agent name: the session then sends no User-Agent, and callers add their own as a header.
  Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.h == nullptr) {
    return failed("WinHttpOpen");
  }
  const int ms = timeout_seconds * 1000;
  // The limit holds separately for resolving, connecting, sending and receiving, so a slow
  // exchange can last longer than `timeout_seconds` in total.
  WinHttpSetTimeouts(session.h, ms, ms, ms, ms);
  Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
  if (connection.h == nullptr) {
    return failed("WinHttpConnect");
  }
  // The port alone does not turn on TLS; without this flag an https address would be asked in
  // plain HTTP.
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  Handle request(WinHttpOpenRequest(connection.h, method, target.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (request.h == nullptr) {
    return failed("WinHttpOpenRequest");
  }
  std::wstring header_text;
  // One block of "name: value" lines, each ended by CRLF as WinHTTP expects. The length of -1
  // below tells it to measure the terminated string itself.
  for (const auto& [name, value] : headers) header_text += widen(name + ": " + value + "\r\n");
  if (!header_text.empty() &&
      !WinHttpAddRequestHeaders(request.h, header_text.c_str(), static_cast<DWORD>(-1),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return failed("WinHttpAddRequestHeaders");
  }
  // WinHTTP takes a non-const pointer but only reads the body. The caller's bytes must stay in
  // place until the response has been received, which holds because the calls are synchronous.
  void* body = post_body ? const_cast<char*>(post_body->data()) : WINHTTP_NO_REQUEST_DATA;
  // Passed twice below, as the size of this buffer and as the total, so the whole body goes out in
  // the one call.
  const DWORD body_size = post_body ? static_cast<DWORD>(post_body->size()) : 0;
  if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size,
                          body_size, 0)) {
    return failed("WinHttpSendRequest");
  }
  if (!WinHttpReceiveResponse(request.h, nullptr)) {
    return failed("WinHttpReceiveResponse");
  }

  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return failed("WinHttpQueryHeaders");
  }
  wchar_t reason[256] = {};
  // Counted in bytes, not characters. On success it excludes the terminator: "Not Found" gives 18,
  // halved below to 9 characters.
  DWORD reason_size = sizeof(reason);
  // The reason is optional: if it is absent or does not fit the buffer, it stays empty and the
  // request still succeeds.
  if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX,
                          reason, &reason_size, WINHTTP_NO_HEADER_INDEX)) {
    response.reason = narrow(std::wstring_view(reason, reason_size / sizeof(wchar_t)));
  }
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.h, &available)) {
      return failed("WinHttpQueryDataAvailable");
    }
    if (available == 0) break;
    // One byte past the bound is enough to know; closing the handles then stops the transfer.
    const std::size_t old_size = response.body.size();
    // Here `old_size` is at most MAX_REPLY_BODY, since a larger body has already returned, so the
    // subtraction cannot wrap. With 10 bytes left to the bound and 8192 available, 11 are asked
    // for.
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(available, MAX_REPLY_BODY + 1 - old_size));
    // The body grows first so that WinHTTP can write straight into it, then shrinks to what was
    // really read.
    response.body.resize(old_size + wanted);
    DWORD read = 0;
    if (!WinHttpReadData(request.h, response.body.data() + old_size, wanted, &read)) {
      return failed("WinHttpReadData");
    }
    response.body.resize(old_size + read);
    if (response.body.size() > MAX_REPLY_BODY) {
      HttpResponse too_large = failure(HttpOutcome::failed, "");
      too_large.failure = HttpFailure::too_large;
      return too_large;
    }
    if (read == 0) break;
  }
  // WinHTTP ends a body quietly when the connection closes early; fewer bytes than announced is a
  // cut connection, as libcurl reports it, not a shorter reply.
  DWORD announced = 0;
  DWORD announced_size = sizeof(announced);
  // A reply without Content-Length, such as a chunked one, fails this query and skips the check.
  // The check suits GET and POST; a HEAD reply would announce a length and carry no body.
  if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &announced, &announced_size,
                          WINHTTP_NO_HEADER_INDEX) &&
      response.body.size() < announced) {
    HttpResponse cut = failure(HttpOutcome::failed,
                               "收到 " + std::to_string(response.body.size()) + " 字节，声明 " +
                                   std::to_string(announced) + " 字节");
    cut.failure = HttpFailure::connection_cut;
    return cut;
  }
  // Any status counts as a reply, 404 and 500 included; callers must look at `status` themselves.
  response.outcome = HttpOutcome::reply;
  response.status = static_cast<long>(status);
  return response;
}

}  // namespace

HttpResponse http_get(const std::string& url, int timeout_seconds) {
  return exchange(url, L"GET", nullptr, {}, timeout_seconds);
}

// exchange() gets the address of the `body` parameter, which is valid because it finishes before
// this returns. An empty body is still a body, of length 0.
HttpResponse http_post(const std::string& url, std::string_view body, const HttpHeaders& headers,
                       int timeout_seconds) {
  return exchange(url, L"POST", &body, headers, timeout_seconds);
}

}  // namespace platform
