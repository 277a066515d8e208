// Packing the payload: one gzip member, then Base64 text that sits in a JavaScript string
// without escaping.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace offline {

// A gzip member (RFC 1952) built from pieces, so the payload's JSON text never has to exist
// whole in memory. The input is cut into blocks that are deflated on several threads at once;
// each block is primed with the 32 KiB before it, so the member is nearly as small as one made
// by a single deflate stream, and any inflater reads it as one.
class GzipWriter {
 public:
  // `threads` blocks are deflated at a time; 1 keeps all the work on the caller's thread.
  explicit GzipWriter(int level, unsigned threads = deflate_threads());
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  void write(std::string_view bytes);
  // Ends the member and returns it; the writer takes no more input afterwards.
  std::string finish();

  // The number of hardware threads, at least 1.
  static unsigned deflate_threads();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Standard alphabet with "=" padding, one line. Pieces whose sizes are multiples of 3 encode
// to text that joins into the encoding of the whole.
std::string base64(std::string_view bytes);

}  // namespace offline
