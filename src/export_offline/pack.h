// Packing the payload: one gzip member, then Base64 text that sits in a JavaScript string
// without escaping.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace offline {

// A gzip member (RFC 1952) built from pieces, so the payload's JSON text never has to exist
// whole in memory.
class GzipWriter {
 public:
  explicit GzipWriter(int level);
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  void write(std::string_view bytes);
  // Ends the member and returns it; the writer takes no more input afterwards.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Standard alphabet with "=" padding, one line.
std::string base64(std::string_view bytes);

}  // namespace offline
