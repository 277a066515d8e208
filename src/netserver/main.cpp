// 青鸾书匣网络版: receives the manifests that every machine's client uploads and serves the
// search page that asks its search endpoints; --export-page writes the page of all records.
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/places.h"
#include "formats/manifest_reader.h"
#include "formats/upload_protocol.h"
#include "netserver/api.h"
#include "netserver/chunks.h"
#include "netserver/config.h"
#include "netserver/http_server.h"
#include "netserver/index_engine.h"
#include "netserver/index_feed.h"
#include "netserver/machine_tokens.h"
#include "netserver/search_api.h"
#include "netserver/search_index.h"
#include "netserver/search_page.h"
#include "netserver/store.h"
#include "platform/owner_only.h"
#include "platform/platform.h"

namespace {

constexpr const char* EXE = "青鸾书匣网络版";
constexpr const char* INDEX_NAME = "index.sqlite";

std::mutex output_mutex;

void say(const std::string& line) {
  std::lock_guard lock(output_mutex);
  platform::write_out(line + "\n");
}

std::string help_text() {
  const std::string rule(60, '=');
  const std::vector<std::string> lines = {
      "",
      rule,
      "  青鸾书匣网络版：收集各台电脑上传的清单，在浏览器里一起搜索",
      rule,
      "用法：",
      std::string("  ") + EXE + "            启动服务器（按 Ctrl+C 停止）",
      std::string("  ") + EXE + " --export-page 文件夹",
      "                            把所有电脑的清单导出成一个离线搜索页（单个文件）",
      std::string("  ") + EXE + " --help     显示本说明",
      "",
      "第一次启动时会在程序旁边生成设置文件 " + std::string(netserver::SETTINGS_NAME) + "，",
      "其中有随机生成的上传密钥和搜索页密码，并在屏幕上显示一次客户端要用的命令。",
      "",
      "客户端（每台电脑）：",
      "  青鸾书匣.exe --set-server http://服务器地址:8800/so --set-token 上传密钥",
      "  青鸾书匣.exe --upload",
      "浏览器打开 http://服务器地址:8800/so/ 即可搜索所有电脑的文件。",
      rule,
      "",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool is_absolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() >= 2 && path[1] == ':');
}

void show_first_run(const std::string& settings_path, const netserver::ServerSettings& s) {
  std::string host = platform::host_name();
  if (host.empty()) host = "服务器地址";
  const std::string address = "http://" + host + ":" + std::to_string(s.port) + s.base;
  say("");
  say("  首次运行：已生成设置文件 " + settings_path);
  say("  下面的密钥和密码只在这里显示一次（设置文件里也存着，只有本账户能读）：");
  say("    上传密钥：" + s.tokens.front().secret);
  say("    搜索页密码：" + s.password);
  say("  在每台电脑上运行（地址也可以写这台电脑的局域网 IP）：");
  say("    青鸾书匣.exe --set-server " + address + " --set-token " + s.tokens.front().secret);
  say("    青鸾书匣.exe --test");
  say("  然后用浏览器打开 " + address + "/ 搜索（用户名随意，密码见上）");
  say("");
}

// The data folder the settings name, beside the program unless the path is absolute.
std::string data_folder(const std::string& dir, const netserver::ServerSettings& settings) {
  return is_absolute(settings.data) ? settings.data : platform::join_path(dir, settings.data);
}

netserver::ServerSettings read_settings(const std::string& settings_path) {
  const std::optional<std::string> text = platform::read_file(settings_path);
  if (!text) throw std::runtime_error("读不出设置文件 " + settings_path);
  return netserver::parse_server_settings(*text,
                                          std::string("设置文件 ") + netserver::SETTINGS_NAME);
}

// The page of every stored record, for a copy to take away; the server need not run.
int export_page(const std::string& out_dir) {
  const std::string dir = base::app_dir();
  const std::string settings_path = platform::join_path(dir, netserver::SETTINGS_NAME);
  if (!platform::exists(settings_path)) {
    throw std::runtime_error("还没有设置文件 " + settings_path + "：先启动一次服务器");
  }
  const std::string data = data_folder(dir, read_settings(settings_path));
  const std::string path =
      netserver::export_full_page(platform::join_path(data, "manifests"), out_dir, say);
  say("  已导出搜索页：" + path);
  return 0;
}

int run() {
  platform::keep_new_files_private();
  // The C library reads the time zone on its first local time; reading it here, before any
  // thread starts, keeps the page builder's and the index's first ones from doing it at once.
  platform::local_time_text(0);
  const std::string dir = base::app_dir();
  const std::string settings_path = platform::join_path(dir, netserver::SETTINGS_NAME);
  const bool first_run = !platform::exists(settings_path);
  if (first_run) {
    platform::write_file_atomic(
        settings_path,
        netserver::first_settings_text(netserver::random_secret(16), netserver::random_secret(8),
                                       platform::native_line_end()));
    platform::make_owner_only(settings_path);
  }
  const netserver::ServerSettings settings = read_settings(settings_path);
  const std::string data = data_folder(dir, settings);
  const std::string manifests = platform::join_path(data, "manifests");
  say("  数据文件夹：" + data);
  netserver::Store store(manifests, manifest::MAX_MANIFEST_LINE);
  netserver::ChunkLimits chunk_limits;
  chunk_limits.max_size = settings.max_manifest_mb << 20;
  chunk_limits.max_chunk = upload_protocol::MAX_BODY;
  chunk_limits.max_open = settings.max_open_uploads;
  chunk_limits.max_open_per_owner = settings.max_open_uploads_per_token;
  chunk_limits.max_space = settings.max_upload_space_mb << 20;
  chunk_limits.max_space_per_owner = settings.max_upload_space_mb_per_token << 20;
  netserver::ChunkUploads chunks(platform::join_path(data, "uploads"), chunk_limits);
  // The page holds no records, so it is the same for every upload: made once, here.
  const auto page = std::make_shared<const netserver::BuiltPage>(
      netserver::build_served_page(platform::join_path(data, "page")));
  netserver::IndexFeed feed(store, say);
  std::vector<std::string> labels;
  for (const netserver::UploadToken& token : settings.tokens) labels.push_back(token.label);
  std::optional<netserver::MachineTokens> bindings;
  if (settings.bind_machines) {
    bindings.emplace(platform::join_path(data, netserver::MACHINE_TOKENS_NAME), labels);
  }
  netserver::Api api(
      settings.tokens, store, chunks,
      {manifest::MAX_MANIFEST_LINE, settings.max_manifest_mb << 20, settings.max_records},
      [&](const std::string& machine) { feed.changed(machine); }, bindings ? &*bindings : nullptr);

  // Before listening, so that the secrets are seen even when the port turns out to be taken.
  if (first_run) show_first_run(settings_path, settings);
  netserver::HttpSettings http;
  http.address = settings.listen;
  http.port = settings.port;
  http.base = settings.base;
  http.timeout_seconds = settings.timeout_seconds;
  http.header_timeout_seconds = settings.header_timeout_seconds;
  http.max_connections = settings.max_connections;
  http.max_connections_per_address = settings.max_connections_per_address;
  http.max_body = upload_protocol::MAX_BODY;
  http.password = settings.password;
  http.threads = settings.threads;
  // Reading the stored manifests takes seconds at millions of records: the port opens first,
  // and the endpoints say they are loading until the reading is done.
  netserver::SearchApi search;
  std::jthread loader;
  netserver::serve(
      http, api, page, search, say,
      [&](std::uint16_t port) {
        say("  正在监听 " + settings.listen + " 端口 " + std::to_string(port) + "，路径 " +
            (settings.base.empty() ? "/" : settings.base) + "（按 Ctrl+C 停止）");
        loader = std::jthread([&] {
          store.load(say);
          api.ready();
          say("  已有 " + std::to_string(store.machines().size()) + " 台电脑的清单，共 " +
              std::to_string(store.total_rows()) + " 个文件");
          // Checking a large database reads all of it: after the port is open, like the reading.
          try {
            netserver::EngineOpening opening =
                netserver::open_index_engine(settings.index, platform::join_path(data, INDEX_NAME));
            feed.start(std::move(opening.index));
            search.ready(feed.index());
            for (const std::string& note : opening.notes) say("  " + note);
          } catch (const std::exception& e) {
            say(std::string("  索引打不开，搜索暂时用不了：") + e.what());
          }
        });
      },
      [&] {
        const auto now = netserver::Clock::now();
        if (const std::size_t dropped = chunks.expire(now)) {
          say("  清理了 " + std::to_string(dropped) +
              " 个过期的分片上传（一小时没有动静，或开始已超过六小时）");
        }
        api.expire(now);
      });
  if (loader.joinable()) loader.join();
  feed.stop();
  say("  服务器已停止");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::console_setup();
  const std::vector<std::string> args = platform::command_line_args(argc, argv);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      platform::write_out(help_text());
      return 0;
    }
  }
  const bool exporting = !args.empty() && args.front() == "--export-page";
  if (exporting ? args.size() != 2 : !args.empty()) {
    platform::write_err(exporting ? std::string("  --export-page 后面要写导出到的文件夹\n")
                                  : "  不认识的参数：" + args.front() + "（用 --help 查看用法）\n");
    return 2;
  }
  try {
    return exporting ? export_page(args[1]) : run();
  } catch (const std::exception& e) {
    platform::write_err(std::string("  出错了：") + e.what() + "\n");
    // A double-clicked server's window would close before the message could be read.
    if (platform::interactive_console()) {
      platform::write_out("\n  按回车键关闭 …");
      std::string ignored;
      platform::read_line(ignored);
    }
    return 1;
  }
}
