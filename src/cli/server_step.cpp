#include "cli/server_step.h"

#include <chrono>
#include <cstddef>

#include "cli/console.h"
#include "client/upload.h"
#include "formats/upload_protocol.h"
#include "scan/scan.h"

namespace cli {
namespace {

namespace reply_key = upload_protocol::reply;

constexpr std::size_t MACHINES_SHOWN = 20;

// A member shown as the server sent it, or "?" when it is missing.
std::string shown_member(const client::ServerReply& entry, std::string_view key) {
  const std::string name(key);
  if (!entry.is_object() || !entry.contains(name)) return "?";
  return client::reply_text(entry.at(name));
}

// A count shown with its digits grouped ("61,985"); anything else as shown_member shows it.
std::string shown_count(const client::ServerReply& entry, std::string_view key) {
  const client::ServerReply& value = client::reply_member(entry, key);
  if (value.is_number_integer()) return group_digits(value.get<long long>());
  return shown_member(entry, key);
}

// `machines` when it lists any, else `items`; a value that is no list counts as none.
client::ServerReply machine_list(const client::ServerReply& reply) {
  for (const char* key : {reply_key::MACHINES, reply_key::ITEMS}) {
    const client::ServerReply& list = client::reply_member(reply, key);
    if (list.is_array() && !list.empty()) return list;
  }
  return client::ServerReply::array();
}

}  // namespace

RunEnd run_connection_test(const Settings& cfg) {
  if (cfg.server.empty() || cfg.token.empty()) {
    say("  还没设置服务器，请先运行：", C().Y);
    say("    青鸾书匣.exe --set-server http://你的域名/so --set-token 你的密钥", C().D);
    return pause_exit(1);
  }
  const client::ServerReply reply = client::check_server(cfg.server, cfg.token);
  if (client::reply_ok(reply)) {
    const client::ServerReply machines = machine_list(reply);
    say("  连接成功，服务器上已有 " + std::to_string(machines.size()) + " 台电脑的数据", C().G);
    for (std::size_t i = 0; i < machines.size() && i < MACHINES_SHOWN; ++i) {
      say("    · " + shown_member(machines[i], reply_key::NAME) + "：" +
              shown_count(machines[i], reply_key::FILE_COUNT) + " 个文件",
          C().D);
    }
  } else {
    say("  连接失败：" + client::reply_message(reply), C().R);
  }
  return pause_exit(0);
}

bool do_upload(const std::string& server, const std::string& token,
               const std::string& manifest_path) {
  say();
  say("  服务器：" + server, C().D);
  const auto started = std::chrono::steady_clock::now();
  // The chunks sent share one line, rewritten in place.
  ProgressLine chunks_sent;
  const client::ServerReply reply = client::upload_manifest(
      server, token, manifest_path,
      [&chunks_sent](const std::string& line) {
        chunks_sent.wipe();
        say("  " + line, C().D);
      },
      [&chunks_sent](const std::string& line) { chunks_sent.show("  " + line); });
  chunks_sent.wipe();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  if (!client::reply_ok(reply)) {
    say("  上传失败：" + client::reply_message(reply), C().R);
    return false;
  }
  const client::ServerReply& result = client::reply_member(reply, reply_key::RESULT);
  // The whole upload as the user waited for it; the server's "sec" times only its last step.
  say("  上传成功：" + shown_count(result, reply_key::ROWS) + " 条，库里共 " +
          shown_count(result, reply_key::TOTAL) + " 条，耗时 " +
          short_decimal(scan::round_half_even(took.count(), 1)) + " 秒",
      C().G + C().BOLD);
  return true;
}

}  // namespace cli
