#include "page/pack.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <future>
#include <stdexcept>
#include <thread>

#include <zlib.h>

namespace offline {
namespace {

constexpr std::size_t BLOCK = 1 << 20;      // input bytes deflated as one job
constexpr std::size_t WINDOW = 32 * 1024;   // the most a deflate match reaches back

// Raw deflate of one block, primed with the input that precedes it. A block that is not the
// last ends with a sync flush: byte-aligned and not final, so the next block's output can
// follow it directly.
std::string deflate_block(int level, const std::string& dictionary, const std::string& block,
                          Last last) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("压缩初始化失败");
  }
  std::string out;
  try {
    if (!dictionary.empty() &&
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size())) != Z_OK) {
      throw std::runtime_error("压缩失败");
    }
    // The bound plus room for the flush marker: one deflate call always suffices.
    out.resize(deflateBound(&stream, static_cast<uLong>(block.size())) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    stream.avail_in = static_cast<uInt>(block.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, last == Last::yes ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = last == Last::yes ? status == Z_STREAM_END
                                        : status == Z_OK && stream.avail_in == 0;
    if (!done) throw std::runtime_error("压缩失败");
    out.resize(out.size() - stream.avail_out);
  } catch (...) {
    deflateEnd(&stream);
    throw;
  }
  deflateEnd(&stream);
  return out;
}

void put_le32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

struct DeflateWriter::State {
  int level = 6;
  unsigned threads = 1;
  std::string block;    // input not yet handed to a job
  std::string window;   // the last WINDOW bytes of input before `block`
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t length = 0;
  std::deque<std::future<std::string>> running;  // in input order
  std::string out;
  bool finished = false;

  void collect_oldest() {
    out += running.front().get();
    running.pop_front();
  }

  void submit(Last last) {
    while (!running.empty() && running.size() >= threads) collect_oldest();
    std::string input = std::move(block);
    block = std::string();
    std::string dictionary = window;
    // The next block's dictionary: the end of this one, topped up from the old window when
    // this one is short.
    if (input.size() >= WINDOW) {
      window.assign(input, input.size() - WINDOW, WINDOW);
    } else {
      window.append(input);
      if (window.size() > WINDOW) window.erase(0, window.size() - WINDOW);
    }
    if (threads == 1) {
      out += deflate_block(level, dictionary, input, last);
      return;
    }
    running.push_back(std::async(std::launch::async,
                                 [level = level, dictionary = std::move(dictionary),
                                  input = std::move(input), last] {
                                   return deflate_block(level, dictionary, input, last);
                                 }));
  }
};

unsigned DeflateWriter::hardware_threads() {
  return std::max(1u, std::thread::hardware_concurrency());
}

DeflateWriter::DeflateWriter(int level, unsigned threads, std::string_view preceding)
    : state_(std::make_unique<State>()) {
  if (level < 0 || level > 9) throw std::runtime_error("压缩初始化失败");
  state_->level = level;
  state_->threads = std::max(1u, threads);
  state_->window = preceding.substr(preceding.size() - std::min(preceding.size(), WINDOW));
}

DeflateWriter::~DeflateWriter() {
  // A job still running refers to nothing of ours, but its result must be waited for before
  // the futures go.
  for (auto& job : state_->running) {
    if (job.valid()) job.wait();
  }
}

void DeflateWriter::write(std::string_view bytes) {
  if (state_->finished) throw std::logic_error("DeflateWriter::write after finish");
  State& s = *state_;
  while (!bytes.empty()) {
    const std::size_t part = std::min(bytes.size(), BLOCK - s.block.size());
    s.crc = crc32(s.crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(part));
    s.length += part;
    s.block.append(bytes.substr(0, part));
    bytes.remove_prefix(part);
    if (s.block.size() == BLOCK) s.submit(Last::no);
  }
}

DeflateWriter::Part DeflateWriter::finish(Last last) {
  State& s = *state_;
  if (s.finished) throw std::logic_error("DeflateWriter::finish twice");
  // An empty run that does not end the stream adds nothing; an empty final one still writes
  // the final block.
  if (!s.block.empty() || last == Last::yes) s.submit(last);
  while (!s.running.empty()) s.collect_oldest();
  s.finished = true;
  Part part;
  part.bytes = std::move(s.out);
  part.crc = static_cast<std::uint32_t>(s.crc);
  part.length = s.length;
  part.window = std::move(s.window);
  return part;
}

std::string gzip_member(const std::vector<DeflateWriter::Part>& parts) {
  std::size_t size = 18;
  for (const auto& part : parts) size += part.bytes.size();
  std::string out;
  out.reserve(size);
  // Magic, deflate, no flags, no time, no extra flags, "unknown" system: the same bytes from
  // both builds.
  out.assign("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t length = 0;
  for (const auto& part : parts) {
    out += part.bytes;
    crc = crc32_combine(crc, part.crc, static_cast<z_off_t>(part.length));
    length += part.length;
  }
  put_le32(out, static_cast<std::uint32_t>(crc));
  put_le32(out, static_cast<std::uint32_t>(length & 0xFFFFFFFFu));
  return out;
}

GzipWriter::GzipWriter(int level, unsigned threads) : deflate_(level, threads) {}

void GzipWriter::write(std::string_view bytes) { deflate_.write(bytes); }

std::string GzipWriter::finish() { return gzip_member({deflate_.finish(Last::yes)}); }

std::string base64(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const unsigned v = byte(i) << 16;
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace offline
