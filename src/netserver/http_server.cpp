#include "netserver/http_server.h"

// Boost 1.74's asio/awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include <zlib.h>

#include "base/unicode.h"
#include "formats/upload_protocol.h"
#include "netserver/connection_slots.h"
#include "netserver/secrets.h"
#include "platform/platform.h"

namespace netserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t HEADER_LIMIT = 16 * 1024;
constexpr std::uint64_t GET_BODY_LIMIT = 0;
// What is read and thrown away after refusing a body too large, so that the client, still
// sending, reads the refusal instead of a reset connection. Beyond it the connection just closes.
constexpr std::uint64_t DRAIN_LIMIT = 64ull << 20;
// A reply goes out in pieces of this size, each under its own time-out: a large page to a slow
// but steady reader is not cut off, one that stops reading is.
constexpr std::size_t REPLY_PIECE = 256 * 1024;

struct Reply {
  http::status status = http::status::ok;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  // The search page, sent from the one copy every download shares instead of `body`.
  std::shared_ptr<const BuiltPage> page;
  bool page_gzip = false;  // as stored; else inflated piece by piece on the way out
  std::string machine;
  std::string token_label;
  std::string notice;  // a line for the log after the request's
  std::string outcome;  // for the log, on the request's own line: a search's hits and time
  std::vector<std::pair<http::field, std::string>> headers;
  bool close = false;
};

Reply json_reply(const ApiReply& api) {
  Reply reply;
  reply.status = static_cast<http::status>(api.status);
  reply.body = api.body;
  reply.machine = api.machine;
  reply.token_label = api.token_label;
  reply.notice = api.notice;
  return reply;
}

Reply refusal(http::status status, std::string_view msg) {
  Reply reply;
  reply.status = status;
  reply.body = std::string("{\"ok\":false,\"msg\":\"") + std::string(msg) + "\"}";
  return reply;
}

Reply html_reply(http::status status, std::string_view text) {
  Reply reply;
  reply.status = status;
  reply.content_type = "text/html; charset=utf-8";
  reply.body = "<!DOCTYPE html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><title>青鸾书匣网络版"
               "</title><body><p>" + std::string(text) + "</p></body></html>";
  return reply;
}

// The bytes of a reply body, piece by piece: a string as it stands, or the gzip page inflated
// as it goes out (for the rare browser that does not take gzip), so that no download holds a
// copy of the page of its own.
class BodyPieces {
 public:
  BodyPieces(std::string_view bytes, bool inflate) : rest_(bytes), inflate_(inflate) {
    if (inflate_ && inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
      throw std::runtime_error("zlib");
    }
  }
  ~BodyPieces() {
    if (inflate_) inflateEnd(&stream_);
  }
  BodyPieces(const BodyPieces&) = delete;
  BodyPieces& operator=(const BodyPieces&) = delete;

  // The next piece; empty at the end. Throws when the gzip data is damaged.
  std::string_view next() {
    if (!inflate_) {
      const std::string_view piece = rest_.substr(0, REPLY_PIECE);
      rest_.remove_prefix(piece.size());
      return piece;
    }
    out_.resize(REPLY_PIECE);
    stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
    stream_.avail_out = static_cast<uInt>(out_.size());
    while (!ended_ && stream_.avail_out == out_.size()) {
      const uInt offered = static_cast<uInt>(std::min<std::size_t>(rest_.size(), 1u << 30));
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest_.data()));
      stream_.avail_in = offered;
      const int status = inflate(&stream_, Z_NO_FLUSH);
      rest_.remove_prefix(offered - stream_.avail_in);
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status != Z_OK) {
        throw std::runtime_error("zlib");
      }
    }
    return std::string_view(out_.data(), out_.size() - stream_.avail_out);
  }

 private:
  std::string_view rest_;
  bool inflate_;
  bool ended_ = false;
  z_stream stream_{};
  std::string out_;
};

bool accepts_gzip(std::string_view accept_encoding) {
  // "gzip" named without ";q=0"; the page is too large to send uncompressed without need.
  const std::size_t at = accept_encoding.find("gzip");
  if (at == std::string_view::npos) return false;
  const std::string_view rest = accept_encoding.substr(at + 4, accept_encoding.find(',', at) - at - 4);
  return rest.find("q=0") == std::string_view::npos || rest.find("q=0.") != std::string_view::npos;
}

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

// Request paths, machine names and token labels reach the log. A control character there could
// forge lines or move the cursor (C0, DEL and C1, U+009B being the terminal's CSI); a line or
// paragraph separator breaks a line; a direction control makes the rest of the line read
// backwards. Each becomes "?", as does a byte that is not UTF-8.
std::string printable(std::string_view text) {
  std::string out;
  for (const char32_t c : unicode::to_u32(text)) {
    const bool hidden = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
                        c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
                        (c >= 0x2066 && c <= 0x2069) || c == unicode::REPLACEMENT;
    if (hidden) {
      out += '?';
    } else {
      unicode::append_utf8(out, c);
    }
  }
  return out;
}

struct Server {
  const HttpSettings& settings;
  Api& api;
  std::shared_ptr<const BuiltPage> page;
  SearchApi& search;
  const LogSink& log;
  ConnectionSlots slots{settings.max_connections, settings.max_connections_per_address};
  std::atomic<std::uint64_t> turned_away{0};  // since the last minute's log line

  std::uint64_t body_limit(Route route) const {
    return route == Route::upload || route == Route::chunk ? settings.max_body : GET_BODY_LIMIT;
  }

  // The search page and the search endpoints ask for the same password the same way.
  std::optional<Reply> unauthorized(const http::request<http::string_body>& request) const {
    const std::optional<std::string> password =
        basic_auth_password(view(request[http::field::authorization]));
    if (password && constant_time_equal(*password, settings.password)) return std::nullopt;
    Reply reply = html_reply(http::status::unauthorized, "请输入搜索页密码（用户名随意）。");
    reply.headers.emplace_back(http::field::www_authenticate,
                               "Basic realm=\"qingluan\", charset=\"UTF-8\"");
    return reply;
  }

  Reply search_reply(const http::request<http::string_body>& request, Route route,
                     std::string_view query) const {
    if (std::optional<Reply> refused = unauthorized(request)) return std::move(*refused);
    const auto started = std::chrono::steady_clock::now();
    const SearchReply answer = route == Route::search ? search.search(query) : search.facets();
    Reply reply;
    reply.status = static_cast<http::status>(answer.status);
    reply.body = answer.body;
    reply.headers.emplace_back(http::field::cache_control, "private, no-store");
    if (route == Route::search) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
      reply.outcome = "命中 " + std::to_string(answer.hits) + " 个 用时 " + std::to_string(ms) +
                      " 毫秒";
    }
    return reply;
  }

  Reply page_reply(const http::request<http::string_body>& request) const {
    if (std::optional<Reply> refused = unauthorized(request)) return std::move(*refused);
    Reply reply;
    reply.content_type = "text/html; charset=utf-8";
    reply.headers.emplace_back(http::field::etag, page->etag);
    // Every visit asks again, and gets 304 while the page has not changed.
    reply.headers.emplace_back(http::field::cache_control, "private, no-cache");
    reply.headers.emplace_back(http::field::vary, "Accept-Encoding");
    if (request[http::field::if_none_match] == page->etag) {
      reply.status = http::status::not_modified;
      return reply;
    }
    reply.page = page;
    reply.page_gzip = accepts_gzip(view(request[http::field::accept_encoding]));
    if (reply.page_gzip) reply.headers.emplace_back(http::field::content_encoding, "gzip");
    return reply;
  }

  Reply handle(const http::request<http::string_body>& request, Route route) const {
    const std::string_view target(request.target().data(), request.target().size());
    const std::size_t question = target.find('?');
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const std::string_view content_type = view(request[http::field::content_type]);
    // HEAD is GET without the body, which the writer leaves out.
    const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
    const bool post = request.method() == http::verb::post;
    switch (route) {
      case Route::page:
        if (get) return page_reply(request);
        break;
      case Route::search:
      case Route::facets:
        if (get) return search_reply(request, route, query);
        break;
      case Route::machines:
        if (get) return json_reply(api.machines(query));
        break;
      case Route::upload:
        if (post) return json_reply(api.upload(content_type, request.body()));
        break;
      case Route::chunk:
        if (post) return json_reply(api.chunk(content_type, request.body()));
        break;
      case Route::none:
        return refusal(http::status::not_found, "没有这个地址");
    }
    return refusal(http::status::method_not_allowed, "不支持这种请求方式");
  }

  void log_request(const std::string& address, std::string_view method, std::string_view path,
                   unsigned status, std::uint64_t received, std::uint64_t sent,
                   const Reply& reply) const {
    const auto now = std::chrono::system_clock::now();
    std::string line = platform::local_time_text(
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    line += " " + address + " " + std::string(method) + " " + printable(path) + " " +
            std::to_string(status) + " 收 " + std::to_string(received) + " 字节 发 " +
            std::to_string(sent) + " 字节";
    if (!reply.machine.empty()) line += " 电脑 " + printable(reply.machine);
    if (!reply.token_label.empty()) line += " 密钥 " + printable(reply.token_label);
    if (!reply.outcome.empty()) line += " " + reply.outcome;
    log(line);
    if (!reply.notice.empty()) log(printable(reply.notice));
  }

  // Writes the reply in pieces, each under the time-out, through a serializer that is handed
  // one piece at a time.
  asio::awaitable<void> write_reply(beast::tcp_stream& stream, Reply& reply,
                                    http::response<http::buffer_body>& response) const {
    const auto timeout = std::chrono::seconds(settings.timeout_seconds);
    const std::string_view bytes = reply.page ? std::string_view(reply.page->gzip) : reply.body;
    BodyPieces pieces(bytes, reply.page && !reply.page_gzip);
    http::response_serializer<http::buffer_body> serializer(response);
    stream.expires_after(timeout);
    co_await http::async_write_header(stream, serializer, asio::use_awaitable);
    for (;;) {
      const std::string_view piece = pieces.next();
      response.body().data = piece.empty() ? nullptr : const_cast<char*>(piece.data());
      response.body().size = piece.size();
      response.body().more = !piece.empty();
      boost::system::error_code ec;
      stream.expires_after(timeout);
      co_await http::async_write(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::need_buffer) continue;
      if (ec) throw boost::system::system_error(ec);
      if (piece.empty()) break;
    }
  }

  // Runs on a strand of its own: the stream's time-out closes the socket from a timer handler,
  // which must never run beside the coroutine that reads, writes or destroys the same socket.
  asio::awaitable<void> connection(tcp::socket socket, std::string address) {
    struct Slot {
      ConnectionSlots& slots;
      const std::string& address;
      ~Slot() { slots.give_back(address); }
    } slot{slots, address};
    beast::tcp_stream stream(std::move(socket));
    const auto timeout = std::chrono::seconds(settings.timeout_seconds);
    const auto header_timeout =
        std::chrono::seconds(std::min(settings.header_timeout_seconds, settings.timeout_seconds));
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(HEADER_LIMIT);
      // The announced length is weighed against the route's limit once the header is in, so
      // that the refusal knows the method and path it refuses. (No limit would be boost::none,
      // which Beast 1.74 compares as smaller than every length.)
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      bool refused_header = false;
      try {
        stream.expires_after(header_timeout);
        co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
      } catch (const boost::system::system_error& e) {
        // A closed keep-alive connection, a time-out or garbage: nothing to answer, except a
        // header beyond its limit.
        refused_header = e.code() == http::error::header_limit;
        if (!refused_header) co_return;
      }
      Reply reply;
      std::string method = "?", path = "?";
      std::uint64_t received = 0;
      bool head = false;
      // A header refused for its size may still have given its request line.
      if (parser.is_header_done() || !parser.get().method_string().empty()) {
        const auto& request = parser.get();
        method = std::string(request.method_string());
        path = std::string(target_path(view(request.target())));
        head = request.method() == http::verb::head;
      }
      if (refused_header) {
        reply = refusal(http::status::payload_too_large, "请求太大");
        reply.close = true;
      } else {
        const Route route = route_of(path, settings.base);
        const std::uint64_t limit = body_limit(route);
        const boost::optional<std::uint64_t> length = parser.content_length();
        if ((length && *length > limit) || (!length && parser.chunked() && limit == 0)) {
          reply = refusal(http::status::payload_too_large,
                          "请求太大：最多 " + std::to_string(limit / 1024) + " KB");
          reply.close = true;
        } else {
          bool too_large = false;
          parser.body_limit(limit);
          try {
            if (!parser.is_done()) {
              stream.expires_after(timeout);
              co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
            }
          } catch (const boost::system::system_error& e) {
            if (e.code() != http::error::body_limit) co_return;
            too_large = true;
          }
          if (too_large) {
            reply = refusal(http::status::payload_too_large, "请求太大");
            reply.close = true;
          } else {
            received = parser.get().body().size();
            try {
              reply = handle(parser.get(), route);
            } catch (const std::exception& e) {
              log(std::string("  处理请求出错：") + e.what());
              reply = refusal(http::status::internal_server_error, "服务器出错了，请稍后再试");
            }
            reply.close = reply.close || !parser.get().keep_alive();
          }
        }
      }

      http::response<http::buffer_body> response{reply.status, 11};
      response.set(http::field::server, "qingluan");
      response.set(http::field::content_type, reply.content_type);
      for (const auto& [field, value] : reply.headers) response.set(field, value);
      const std::uint64_t length = reply.page ? (reply.page_gzip ? reply.page->gzip.size()
                                                                 : reply.page->plain_size)
                                              : reply.body.size();
      // A 304 carries no body, and no length of one; a HEAD the length of the body it leaves out.
      if (reply.status != http::status::not_modified) response.content_length(length);
      response.keep_alive(!reply.close);
      if (head) {
        reply.page.reset();
        reply.body.clear();
      }
      log_request(address, method, path, static_cast<unsigned>(reply.status), received,
                  head ? 0 : length, reply);
      try {
        co_await write_reply(stream, reply, response);
      } catch (const std::exception&) {
        co_return;
      }
      if (reply.close) {
        // The client may still be sending the body we refused: stop writing, read what comes
        // (bounded in bytes and time) so that it sees the reply rather than a reset.
        boost::system::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        std::vector<char> sink(1 << 16);
        std::uint64_t drained = 0;
        stream.expires_after(std::chrono::seconds(5));
        try {
          while (drained < DRAIN_LIMIT) {
            drained += co_await stream.async_read_some(asio::buffer(sink), asio::use_awaitable);
          }
        } catch (const boost::system::system_error&) {
        }
        co_return;
      }
    }
  }

  asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, asio::io_context& io) {
    for (;;) {
      tcp::socket socket(io);
      try {
        socket = co_await acceptor.async_accept(asio::make_strand(io), asio::use_awaitable);
      } catch (const boost::system::system_error& e) {
        // Out of descriptors and the like: this connection is lost, the next may succeed.
        if (e.code() == asio::error::operation_aborted) co_return;
        continue;
      }
      boost::system::error_code ec;
      const tcp::endpoint peer = socket.remote_endpoint(ec);
      if (ec) continue;  // gone already
      std::string address = peer.address().to_string();
      if (!slots.take(address)) {
        // Closed unanswered: a reply would cost the flood more of what it is after.
        ++turned_away;
        continue;
      }
      // A reply goes out as a header and a body: with Nagle's algorithm the body would wait for
      // the client's delayed acknowledgement of the header, a fifth of a second per request.
      socket.set_option(tcp::no_delay(true), ec);
      const auto executor = socket.get_executor();
      asio::co_spawn(executor, connection(std::move(socket), std::move(address)), asio::detached);
    }
  }
};

asio::awaitable<void> every_minute(asio::io_context& io, std::function<void()> work) {
  asio::steady_timer timer(io);
  for (;;) {
    timer.expires_after(std::chrono::minutes(1));
    co_await timer.async_wait(asio::use_awaitable);
    work();
  }
}

// The address as the settings give it: an IP address, or a name such as "localhost".
void acceptor_listen(tcp::acceptor& acceptor, asio::io_context& io, const HttpSettings& settings) {
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address(settings.address, ec), settings.port);
  if (ec) {
    tcp::resolver resolver(io);
    const auto found = resolver.resolve(settings.address, std::to_string(settings.port),
                                        tcp::resolver::passive);
    endpoint = found.begin()->endpoint();
  }
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
}

// What the person running the server can do about it, in their words.
std::string listen_problem(const boost::system::error_code& code) {
  if (code == asio::error::address_in_use) {
    return "端口已被占用（可能已经有一个网络版在运行，或别的程序用了这个端口；可在设置文件里改 port）";
  }
  if (code == asio::error::access_denied) {
    return "没有权限使用这个端口（Linux 上 1024 以下的端口要管理员权限；可在设置文件里改 port）";
  }
  if (code == boost::system::errc::address_not_available) {
    return "这台电脑没有这个地址（设置文件里的 listen 写 0.0.0.0 即所有网卡）";
  }
  if (code == asio::error::host_not_found || code == asio::error::host_not_found_try_again) {
    return "找不到这个地址（设置文件里的 listen 应是 IP 地址或本机的名字）";
  }
  // Asio words a system error in the system's code page on Windows (GBK on Chinese Windows),
  // which would show as garbage among UTF-8 text.
  if (code.category() == boost::system::system_category()) {
    return platform::system_error_text(code.value());
  }
  return unicode::sanitize_utf8(code.message());
}

}  // namespace

std::string normalize_base(std::string_view base) {
  std::string out;
  for (const char c : base) {
    if (c == '/' && (out.empty() || out.back() == '/')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out.empty() ? out : "/" + out;
}

std::string_view target_path(std::string_view target) {
  target = target.substr(0, target.find('?'));
  const std::size_t scheme_end = target.find("://");
  if (scheme_end != std::string_view::npos && target.substr(0, 1) != "/") {
    const std::size_t path_start = target.find('/', scheme_end + 3);
    return path_start == std::string_view::npos ? "/" : target.substr(path_start);
  }
  return target;
}

Route route_of(std::string_view path, std::string_view base) {
  if (path.substr(0, base.size()) != base) return Route::none;
  const std::string_view rest = path.substr(base.size());
  if (rest.empty() || rest == "/") return Route::page;
  if (rest == SEARCH_PATH) return Route::search;
  if (rest == FACETS_PATH) return Route::facets;
  if (rest == upload_protocol::MACHINES_PATH) return Route::machines;
  if (rest == upload_protocol::UPLOAD_PATH) return Route::upload;
  if (rest == upload_protocol::CHUNK_PATH) return Route::chunk;
  return Route::none;
}

void serve(const HttpSettings& settings, Api& api, std::shared_ptr<const BuiltPage> page,
           SearchApi& search, const LogSink& log,
           const std::function<void(std::uint16_t)>& listening,
           const std::function<void()>& housekeeping) {
  asio::io_context io(static_cast<int>(settings.threads));
  tcp::acceptor acceptor(io);
  const std::string where = settings.address + " 端口 " + std::to_string(settings.port);
  try {
    acceptor_listen(acceptor, io, settings);
  } catch (const boost::system::system_error& e) {
    throw std::runtime_error("无法在 " + where + " 上监听：" + listen_problem(e.code()));
  }
  listening(acceptor.local_endpoint().port());

  Server server{settings, api, page, search, log};
  asio::co_spawn(io, server.accept_loop(acceptor, io), asio::detached);
  asio::co_spawn(io, every_minute(io, [&] {
    if (const std::uint64_t refused = server.turned_away.exchange(0)) {
      log("  这一分钟有 " + std::to_string(refused) + " 个连接因连接太多被拒绝（同时最多 " +
          std::to_string(settings.max_connections) + " 个，每个地址最多 " +
          std::to_string(settings.max_connections_per_address) + " 个）");
    }
    housekeeping();
  }), asio::detached);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });

  std::vector<std::thread> threads;
  for (unsigned i = 1; i < settings.threads; ++i) threads.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace netserver
