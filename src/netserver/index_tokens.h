// The tokens of the server's full-text index, apart from any database, so that every index
// backend (SQLite's FTS5 tokenizer, an array column elsewhere) indexes and queries the same ones.
//
// Text is folded first: each character to its NFKC form, then to lower case; bytes that are not
// UTF-8 and characters that are neither letters nor digits (punctuation, spaces, symbols, emoji)
// separate tokens. Then:
//
// - Chinese, Japanese and Korean characters (ideographs, kana, hangul): every pair of adjacent
//   characters of a run is a token, at the position of its first character, and the run's last
//   character is a token of its own. A word of two characters is then one token, a longer one
//   the phrase of its pairs at consecutive positions, and one character the prefix of a token
//   (every character starts a pair or ends its run). Single characters inside a run are left
//   out: they would double the tokens, the index's size and the time to fill it.
// - Everything else that is letters and digits, joined by single "-", "_", "/" or "." between
//   two of them, is one token whole: words, numbers and codes such as "ht20240518001" or
//   "2024-13". When a code has several parts (the runs of letters, the runs of digits, the pieces
//   between joiners), each part is a token too, at the code's position, so that "2024" finds
//   "ht20240518001" as a prefix of one of its parts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace index_tokens {

// The bytes of the longest token; a longer run of letters and digits is cut, so a hostile
// snippet cannot make one token of a megabyte.
inline constexpr std::size_t MAX_TOKEN_BYTES = 128;

// A token and whether it stands at the position of the token before it.
using TokenFn = std::function<void(std::string_view token, bool same_position)>;

// The tokens of a text as the index stores them, in order.
void document_tokens(std::string_view utf8, const TokenFn& each);

struct Token {
  std::string text;
  bool same_position = false;
  bool operator==(const Token&) const = default;
};
std::vector<Token> document_tokens(std::string_view utf8);

// A search term read in pieces: each run of Chinese, Japanese or Korean characters, and each
// run of letters and digits (with joiners), in the term's order.
enum class Kind { cjk, word };
struct Segment {
  Kind kind;
  std::string text;  // folded
  // cjk: the pairs of adjacent characters (a phrase at consecutive positions), or the one
  // character of a run of one, to be looked up as a prefix. word: the run whole, to be looked
  // up as a token or its prefix.
  std::vector<std::string> tokens;
  bool operator==(const Segment&) const = default;
};
std::vector<Segment> term_segments(std::string_view term);

// The tokens a query string stands for, at consecutive positions: the segments' tokens one
// after another. This is how the index reads a phrase it is asked for.
std::vector<std::string> query_tokens(std::string_view utf8);

// The folded text: NFKC per character, lower case, with every invalid byte as U+FFFD.
std::string fold(std::string_view utf8);

}  // namespace index_tokens
