// Packing the payload: one gzip member, then Base64 text that sits in a JavaScript string
// without escaping.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace offline {

enum class Last { no, yes };

// Raw deflate of a run of input, cut into blocks that are deflated on several threads at once.
// Each block is primed with the 32 KiB before it, so the output is nearly as small as one made
// by a single deflate stream. Runs made by separate writers join into one deflate stream when
// each is told the input before it and only the final run ends the stream, so a part can be
// written before the part that precedes it is known.
class DeflateWriter {
 public:
  struct Part {
    std::string bytes;           // deflate output, byte-aligned at its end
    std::uint32_t crc = 0;       // CRC-32 of the input
    std::uint64_t length = 0;    // bytes of input
    std::string window;          // the last 32 KiB of input: what the next run is primed with
  };

  // `threads` blocks are deflated at a time; 1 keeps all the work on the caller's thread.
  // `preceding` is the input just before this run (only its last 32 KiB matter).
  DeflateWriter(int level, unsigned threads, std::string_view preceding = {});
  ~DeflateWriter();
  DeflateWriter(const DeflateWriter&) = delete;
  DeflateWriter& operator=(const DeflateWriter&) = delete;

  void write(std::string_view bytes);
  // Ends the run, and with Last::yes the deflate stream; the writer takes no more input.
  Part finish(Last last);

  // The number of hardware threads, at least 1.
  static unsigned hardware_threads();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One gzip member (RFC 1952) of parts given in input order, the last made with Last::yes.
std::string gzip_member(const std::vector<DeflateWriter::Part>& parts);

// A gzip member built from pieces, so the payload's JSON text never has to exist whole in
// memory: one DeflateWriter run framed as gzip.
class GzipWriter {
 public:
  explicit GzipWriter(int level, unsigned threads = DeflateWriter::hardware_threads());

  void write(std::string_view bytes);
  // Ends the member and returns it; the writer takes no more input afterwards.
  std::string finish();

 private:
  DeflateWriter deflate_;
};

// Standard alphabet with "=" padding, one line. Pieces whose sizes are multiples of 3 encode
// to text that joins into the encoding of the whole.
std::string base64(std::string_view bytes);

}  // namespace offline
