#include "netserver/search_page.h"

#include <exception>

#include "page/pack.h"
#include "page/page.h"
#include "platform/crypto.h"
#include "platform/platform.h"

namespace netserver {
namespace {

// The page file read in pieces into the compressor, so it never sits in memory uncompressed.
std::string gzip_file(const std::string& path, std::uint64_t& plain_size) {
  platform::InputFile file;
  if (!file.open(path)) throw std::runtime_error("读不出刚生成的搜索页：" + path);
  offline::GzipWriter gzip(/*level=*/6);
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const std::optional<std::size_t> got = file.read(buffer.data(), buffer.size());
    if (!got) throw std::runtime_error("读不出刚生成的搜索页：" + path);
    if (*got == 0) break;
    plain_size += *got;
    gzip.write(std::string_view(buffer.data(), *got));
  }
  return gzip.finish();
}

std::string etag_of(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  const platform::Sha256Digest digest = platform::sha256(bytes);
  std::string tag = "\"";
  for (std::size_t i = 0; i < 16; ++i) {
    tag += HEX[digest[i] >> 4];
    tag += HEX[digest[i] & 15];
  }
  return tag + "\"";
}

}  // namespace

BuiltPage build_served_page(const std::string& page_dir) {
  offline::PageRequest request;
  request.title = std::string(offline::DEFAULT_TITLE) + "网络版";
  request.out_dir = page_dir;
  request.local = offline::LocalMachine::served;
  const std::string path = offline::build_offline_html(request);
  BuiltPage page;
  page.gzip = gzip_file(path, page.plain_size);
  page.etag = etag_of(page.gzip);
  return page;
}

std::string export_full_page(const std::string& manifests_dir, const std::string& out_dir,
                             const std::function<void(const std::string&)>& note) {
  offline::PageRequest request;
  request.title = std::string(offline::DEFAULT_TITLE) + "网络版";
  request.inbox_dir = manifests_dir;
  request.out_dir = out_dir;
  request.note = note;
  // The offline page takes the first machine of its data for the one it is opened on; a copy
  // of the server's records sits on none of them, so every result names its machine.
  request.local = offline::LocalMachine::none;
  return offline::build_offline_html(request);
}

}  // namespace netserver
