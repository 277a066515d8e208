/*
 * Compresses input pieces through one zlib deflate stream into a growing string, and encodes bytes
 * as Base64 text. write and finish both go through pump, which appends whatever deflate yields to
 * the buffer they share. All writes must precede finish, which flushes the stream's tail and hands
 * the buffer over.
 */
#include "export_offline/pack.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace offline {

struct GzipWriter::State {
  z_stream stream{};
  std::string out;
  bool finished = false;
};

GzipWriter::GzipWriter(int level) : state_(std::make_unique<State>()) {
  // 15 + 16: the largest window, wrapped as gzip rather than zlib.
  if (deflateInit2(&state_->stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("压缩初始化失败");
  }
}

GzipWriter::~GzipWriter() { deflateEnd(&state_->stream); }

namespace {

void pump(z_stream& stream, std::string& out, int flush) {
  char chunk[1 << 16];
  // A completely filled chunk may mean more output is waiting; spare room means deflate has taken
  // all its input.
  do {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    const int status = deflate(&stream, flush);
    // Z_BUF_ERROR passes: it only means no progress was possible, as when the previous round
    // exactly filled the chunk.
    if (status == Z_STREAM_ERROR) throw std::runtime_error("压缩失败");
    out.append(chunk, sizeof chunk - stream.avail_out);
  } while (stream.avail_out == 0);
}

}  // namespace

void GzipWriter::write(std::string_view bytes) {
  if (state_->finished) throw std::logic_error("GzipWriter::write after finish");
  z_stream& stream = state_->stream;
  // avail_in is 32 bits wide; feed very large pieces in parts.
  while (!bytes.empty()) {
    const std::size_t part = std::min<std::size_t>(bytes.size(), 1u << 30);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(part);
    pump(stream, state_->out, Z_NO_FLUSH);
    bytes.remove_prefix(part);
  }
}

std::string GzipWriter::finish() {
  if (!state_->finished) {
    state_->stream.avail_in = 0;
    pump(state_->stream, state_->out, Z_FINISH);
    state_->finished = true;
  }
  return std::move(state_->out);
}

std::string base64(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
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
    // The low four bits of the second character are zero: 0x4D gives indexes 19 and 16, so "TQ==".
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
