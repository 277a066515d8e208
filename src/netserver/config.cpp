/*
 * Turns the text of the settings file into a ServerSettings, and writes the text a first file
 * starts with. Parsing looks up each setting by section and key, falls back to a default where the
 * value is absent or empty, and checks ranges as it goes. The first wrong value throws a
 * std::runtime_error with a Chinese message, so a caller gets complete settings or none. The
 * defaults stand both in the written text and in the parsing calls, and have to be changed
 * together.
 */
#include "netserver/config.h"

#include <charconv>
#include <stdexcept>

#include "base/ini.h"
#include "netserver/http_server.h"

namespace netserver {
namespace {

// The whole value must be digits: from_chars takes no sign for an unsigned type and stops at the
// first other character, so "60s" leaves `end` short of the text's end and is refused, as is a
// number too big for 64 bits. The fallback is returned without a range check, so callers must pass
// one that fits.
std::uint64_t whole(const ini::Document& doc, std::string_view section, std::string_view key,
                    std::uint64_t fallback, std::uint64_t low, std::uint64_t high) {
  const std::optional<std::string> text = ini::get(doc, section, key);
  if (!text || text->empty()) return fallback;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < low || value > high) {
    throw std::runtime_error(doc.label + " 里 [" + std::string(section) + "] " + std::string(key) +
                             " 应是 " + std::to_string(low) + " 到 " + std::to_string(high) +
                             " 之间的整数，现在是：" + *text);
  }
  return value;
}

// Only these exact spellings count: "Yes" or "1" throws instead of quietly becoming the fallback.
bool yes_or_no(const ini::Document& doc, std::string_view section, std::string_view key,
               bool fallback) {
  const std::optional<std::string> text = ini::get(doc, section, key);
  if (!text || text->empty()) return fallback;
  if (*text == "yes" || *text == "是") return true;
  if (*text == "no" || *text == "否") return false;
  throw std::runtime_error(doc.label + " 里 [" + std::string(section) + "] " + std::string(key) +
                           " 应是 yes 或 no，现在是：" + *text);
}

// Folds ASCII letters only, which is enough for the keyword, and finds the word anywhere in the
// text: "PASSWORD=x" and "sslpassword=x" both count.
bool has_password_keyword(std::string_view connection) {
  std::string lower(connection);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("password") != std::string::npos;
}

// Engine and all_sites are checked for either engine; the rules for connection and site come after
// the SQLite return, so leftovers there do not stop a SQLite server.
IndexSettings index_settings(const ini::Document& doc) {
  IndexSettings s;
  if (auto v = ini::get(doc, "index", "engine"); v && !v->empty()) s.engine = *v;
  const std::string where = doc.label + " 里 [index] ";
  if (s.engine != "sqlite" && s.engine != "postgresql") {
    throw std::runtime_error(where + "engine 应是 sqlite 或 postgresql，现在是：" + s.engine);
  }
  s.connection = ini::get(doc, "index", "connection").value_or("");
  s.password = ini::get(doc, "index", "password").value_or("");
  s.site = ini::get(doc, "index", "site").value_or("");
  s.all_sites = yes_or_no(doc, "index", "all_sites", false);
  if (s.engine == "sqlite") return s;
#ifndef QL_POSTGRES
  // Built without QL_POSTGRES, the function ends here for postgresql, before its other settings
  // are examined.
  throw std::runtime_error(where + "engine = postgresql：这个版本的服务器只带 SQLite 索引，" +
                           "PostgreSQL 请用 Linux 版");
#endif
  if (s.connection.empty()) {
    throw std::runtime_error(where +
                             "没有 connection（PostgreSQL 的连接，如 host=… dbname=… "
                             "user=…）");
  }
  // The connection may be shown in messages; the password never is.
  if (has_password_keyword(s.connection)) {
    // The message leaves out the connection text, which at this point may contain the password.
    throw std::runtime_error(where + "connection 里不要写密码，请写在 password 一项里");
  }
  // A URI may carry a password after the user name: only the keyword form is taken.
  if (s.connection.find("://") != std::string::npos) {
    throw std::runtime_error(where + "connection 请用 host=… dbname=… user=… 的写法，不用网址写法");
  }
  // A slash is refused because machines of other sites are shown as "site/machine", where it would
  // blur the border between the two.
  if (s.site.empty() || s.site.find('/') != std::string::npos) {
    throw std::runtime_error(where + "site 应是本校的名称（不含 /），共用一个数据库的各台服务器" +
                             "各用各的名称，现在是：" + s.site);
  }
  return s;
}

}  // namespace

std::string first_settings_text(std::string_view token, std::string_view password,
                                std::string_view line_end) {
  std::string out;
  // Every line goes through here, so the chosen line ending also follows the last one.
  auto line = [&](std::string_view text) {
    out += text;
    out += line_end;
  };
  line("# 青鸾书匣网络版 设置文件。改完后重启本程序生效。");
  line("");
  line("[server]");
  line("# 监听地址：0.0.0.0 = 本机所有网卡；只给反向代理用时写 127.0.0.1");
  line("listen = 0.0.0.0");
  line("# 端口");
  line("port = 8800");
  line("# 访问路径：客户端填 http://你的域名/so 时这里写 /so；直接用根路径就写 /");
  line("base = /so");
  line("# 数据文件夹：相对本程序所在文件夹，或写绝对路径；各电脑的清单和搜索页都存在这里");
  line("data = data");
  line("# 同时处理请求的线程数");
  line("threads = 4");
  line("# 同时最多保持多少个连接，其中来自同一个地址的最多多少个（放在反向代理后面时，");
  line("# 所有连接都来自代理的地址，要把第二个调大）");
  line("connections = 512");
  line("connections_per_address = 64");
  line("# 每台电脑只收它第一次上传时所用密钥的上传（yes），免得持有别的密钥的人替换它的清单；");
  line("# 绑定记在数据文件夹的 machine_tokens.jsonl 里，删掉某台电脑那一行就能让它换密钥");
  line("bind_machines = yes");
  line("");
  line("[tokens]");
  line("# 上传密钥，一行一个：名称 = 密钥。客户端用 --set-token 密钥 设置；");
  line("# 想停用某台电脑的上传，删掉它用的那一行即可。日志里只记名称，不记密钥。");
  // The key before the equals sign becomes the token's label when the file is read back.
  line("默认 = " + std::string(token));
  line("");
  line("[search]");
  line("# 浏览器打开搜索页时要输入的密码（用户名随意填）");
  line("password = " + std::string(password));
  line("");
  line("[limits]");
  line("# 一份清单最大多少 MB（超过的上传会被拒绝）");
  line("max_manifest_mb = 512");
  line("# 一台电脑的清单最多多少条记录（浏览器里一百万条约占 1 GB 内存）");
  line("max_records = 2000000");
  line("# 一个请求最多等多少秒（太慢或卡住的连接会被断开）");
  line("timeout = 60");
  line("# 连接上以后多少秒内要发完请求头（空闲的连接过了这个时间就断开）");
  line("header_timeout = 10");
  line("# 没有完成的分片上传：同时最多几个，每个上传密钥最多几个；");
  line("# 它们申报的大小合计最多多少 MB（不写时是 max_manifest_mb 的 4 倍），每个密钥最多多少 MB（2 倍）");
  line("uploads = 64");
  line("uploads_per_token = 16");
  // Commented out so that both limits keep following max_manifest_mb; as live lines they would
  // stay at 2048 and 1024 after that setting is changed.
  line("# uploads_mb = 2048");
  line("# uploads_mb_per_token = 1024");
  line("");
  line("[index]");
  line("# 搜索索引放在哪里：sqlite = 数据文件夹里的 index.sqlite（默认）；");
  line("# postgresql = PostgreSQL 数据库（仅 Linux 版），几所学校的服务器可以共用一个");
  line("engine = sqlite");
  line("# 以下只在 engine = postgresql 时使用。connection 写连接参数，密码单独写在 password 里");
  line("# connection = host=127.0.0.1 port=5432 dbname=qingluan user=qingluan");
  line("# password = ");
  line("# 本校的名称：共用数据库的每台服务器各用一个不同的名称，只写入和搜索本校的电脑");
  line("# site = 第一中学");
  line("# 也搜索共用数据库里其他学校的电脑（yes），电脑名显示为“学校/电脑”");
  line("# all_sites = no");
  return out;
}

ServerSettings parse_server_settings(std::string_view text, std::string_view label) {
  const ini::Document doc = ini::parse(text, label);
  ServerSettings s;
  if (auto v = ini::get(doc, "server", "listen"); v && !v->empty()) s.listen = *v;
  // The upper bound is the largest value the cast can hold. Port 0 is allowed: the system then
  // picks a free port, and serve() reports the actual one.
  s.port = static_cast<std::uint16_t>(whole(doc, "server", "port", 8800, 0, 65535));
  // An empty value is accepted here, unlike for listen and data, and means the root path, as "/"
  // does after normalizing; "so/" becomes "/so".
  if (auto v = ini::get(doc, "server", "base")) s.base = *v;
  s.base = normalize_base(s.base);
  if (auto v = ini::get(doc, "server", "data"); v && !v->empty()) s.data = *v;
  s.threads = static_cast<unsigned>(whole(doc, "server", "threads", 4, 1, 256));
  if (const ini::Section* tokens = ini::find_section(doc, "tokens")) {
    for (const ini::Entry& entry : tokens->entries) {
      std::string secret = ini::expand(doc, *tokens, entry);
      // A name with nothing after it must not become a token, or an empty secret would count as
      // one.
      if (secret.empty()) continue;
      s.tokens.push_back({entry.key, std::move(secret)});
    }
  }
  if (s.tokens.empty()) {
    throw std::runtime_error(std::string(label) + " 的 [tokens] 里没有上传密钥，客户端将无法上传");
  }
  s.password = ini::get(doc, "search", "password").value_or("");
  if (s.password.empty()) {
    throw std::runtime_error(std::string(label) + " 的 [search] 里没有设置 password（搜索页密码）");
  }
  s.max_manifest_mb = whole(doc, "limits", "max_manifest_mb", 512, 1, 1 << 20);
  s.timeout_seconds = static_cast<int>(whole(doc, "limits", "timeout", 60, 5, 3600));
  s.header_timeout_seconds = static_cast<int>(whole(doc, "limits", "header_timeout", 10, 1, 3600));
  s.max_connections = whole(doc, "server", "connections", 512, 1, 100000);
  s.max_connections_per_address = whole(doc, "server", "connections_per_address", 64, 1, 100000);
  s.bind_machines = yes_or_no(doc, "server", "bind_machines", true);
  // The bound needs 1ull: 1 << 40 would overflow an int.
  s.max_records = whole(doc, "limits", "max_records", 2000000, 1, 1ull << 40);
  s.max_open_uploads = whole(doc, "limits", "uploads", 64, 1, 100000);
  s.max_open_uploads_per_token = whole(doc, "limits", "uploads_per_token", 16, 1, 100000);
  // Must come after max_manifest_mb is read, since the fallbacks derive from it: 100 MB there
  // gives 400 MB in all and 200 MB for each token.
  s.max_upload_space_mb = whole(doc, "limits", "uploads_mb", 4 * s.max_manifest_mb, 1, 1 << 24);
  s.max_upload_space_mb_per_token =
      whole(doc, "limits", "uploads_mb_per_token", 2 * s.max_manifest_mb, 1, 1 << 24);
  s.index = index_settings(doc);
  return s;
}

}  // namespace netserver
