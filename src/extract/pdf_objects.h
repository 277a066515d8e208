// The objects of a PDF file, and the tokenizer that reads them out of bytes: the file's own
// objects, content streams and CMaps share one syntax.
//
// Input is hostile: nesting deeper than PDF_MAX_DEPTH ends the object being read as malformed,
// and no count or length written in the bytes is believed before it is checked against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace extract::pdf {

inline constexpr std::size_t PDF_MAX_DEPTH = 32;

// The byte classes of the syntax, for readers that look at bytes around the tokenizer.
inline bool is_white_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
inline bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
inline bool is_regular(char c) { return !is_white_space(c) && !is_delimiter(c); }

struct Null {};

struct Ref {
  std::uint32_t num = 0;
  std::uint16_t gen = 0;
  friend bool operator==(const Ref&, const Ref&) = default;
};

struct Name {
  std::string text;  // with its #xx escapes decoded, without the slash
};

struct String {
  std::string bytes;  // a literal or hexadecimal string with its escapes decoded
};

struct Object;
using Array = std::vector<Object>;

struct Dict {
  // Declared here and defined once Object is complete: some compilers define the implicit ones
  // where Object's variant first needs them, while Object is still incomplete.
  Dict();
  Dict(const Dict&);
  Dict(Dict&&) noexcept;
  Dict& operator=(const Dict&);
  Dict& operator=(Dict&&) noexcept;
  ~Dict();

  std::vector<std::pair<std::string, Object>> entries;  // keys without the slash, file order

  // The value of the first entry with this key; nullptr when there is none.
  const Object* get(std::string_view key) const;
};

struct Stream {
  Dict dict;
  std::string_view data;  // the raw bytes between "stream" and "endstream", not yet decoded
};

struct Object {
  std::variant<Null, bool, std::int64_t, double, String, Name, Array, Dict, Ref, Stream> value;

  bool is_null() const { return std::holds_alternative<Null>(value); }
  std::optional<std::int64_t> integer() const;   // an integer, or a real with no fraction
  std::optional<double> number() const;          // an integer or a real
  const std::string* name() const;               // the text of a name
  const std::string* string() const;             // the bytes of a string
  const Array* array() const;
  const Dict* dict() const;                      // a dictionary, or the dictionary of a stream
  const Stream* stream() const;
  const Ref* ref() const;
};

inline Dict::Dict() = default;
inline Dict::Dict(const Dict&) = default;
inline Dict::Dict(Dict&&) noexcept = default;
inline Dict& Dict::operator=(const Dict&) = default;
inline Dict& Dict::operator=(Dict&&) noexcept = default;
inline Dict::~Dict() = default;

// One token of the syntax: an object (arrays and dictionaries read whole, "N G R" read as a
// reference inside them and at the top level), an operator or keyword (a bare word other than
// true, false and null, such as "Tj", "obj", "begincodespacerange"), or the end of the bytes.
// A malformed stretch is skipped and reading resumes after it.
struct Token {
  enum class Kind { object, keyword, end };
  Kind kind = Kind::end;
  Object object;             // for Kind::object
  std::string_view keyword;  // for Kind::keyword
};

class Lexer {
 public:
  explicit Lexer(std::string_view bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}

  Token next();
  std::size_t position() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos < bytes_.size() ? pos : bytes_.size(); }

  // After the "ID" of an inline image: skips its data up to and past the "EI" that ends it.
  void skip_inline_image_data();

 private:
  std::string_view bytes_;
  std::size_t pos_;
};

// What the readers of fonts and pages need of a file: references followed and streams decoded.
class Resolver {
 public:
  virtual ~Resolver() = default;

  // The object itself, or the object a reference names (Null when it names none), following
  // chains of references to a bounded depth.
  virtual Object resolve(const Object& object) const = 0;

  // The data of a stream (or of the stream a reference names), decrypted and decoded through its
  // filters within the file's budget of decoded bytes. nullopt when it is no stream or cannot
  // be decoded.
  virtual std::optional<std::string> stream_data(const Object& object) const = 0;
};

}  // namespace extract::pdf
