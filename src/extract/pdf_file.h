// A PDF file's objects, found through its cross-reference data: tables and streams, the chain
// of incremental updates (the newest definition of an object wins), and objects packed in
// object streams. Objects are read when first asked for and kept.
//
// Files come from users' disks and are often damaged. When the cross-reference data is missing
// or unusable, the objects of a file held whole are found by scanning its bytes for "N G obj"
// headers (the last definition of a number wins) and the trailer from "trailer" dictionaries,
// cross-reference stream dictionaries or the catalog itself; an entry that points at the wrong
// bytes is looked up in that scan. Every count and length in the file is checked against the
// bytes present, each object's parse ends where the next object starts, and all recursion is
// bounded, so work stays linear in the file's size.
//
// A large file (see Document) is read in pieces through its cross-reference data alone: only
// the objects asked for are read, each parse within a bounded window, and a file whose
// cross-reference data is unusable is not opened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "extract/document.h"
#include "extract/pdf_filters.h"
#include "extract/pdf_objects.h"

namespace extract::pdf {

// Turns the encrypted bytes of a string or of a stream's data into plain bytes; `owner` is the
// indirect object they belong to, whose number and generation the key depends on.
using Decryptor = std::function<std::string(std::string_view data, Ref owner, bool is_stream)>;

class File final : public Resolver {
 public:
  // The file in `document`, which the caller keeps alive while the File is in use; its streams
  // decode within the document's budget of decoded bytes. nullopt when the file cannot be read,
  // or when neither the cross-reference data nor a scan of the bytes yields a trailer naming a
  // /Root.
  static std::optional<File> open(Document& document);

  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  ~File() override;

  // The newest trailer (for cross-reference streams, the stream's dictionary), with the entries
  // that only older ones hold added; for a rebuilt file, /Root may name the catalog found.
  const Dict& trailer() const;

  // Whether the cross-reference data was unusable and the objects were found by scanning.
  bool rebuilt() const;

  // From now on the strings of objects read from the file body are decrypted, each with its
  // indirect object's number and generation, and so is the data of their streams before the
  // filters. Left alone: the objects inside an object stream (the stream itself was decrypted),
  // the /Encrypt dictionary and cross-reference streams. Objects read before are read again.
  void set_decryptor(Decryptor decryptor);

  Object resolve(const Object& object) const override;
  std::optional<std::string> stream_data(const Object& object) const override;

 private:
  struct State;
  explicit File(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace extract::pdf
