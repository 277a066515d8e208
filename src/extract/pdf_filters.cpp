#include "extract/pdf_filters.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <vector>

namespace extract::pdf {
namespace {

// A chain longer than this is hostile: identity stages would cost nothing from the budget.
constexpr std::size_t MAX_FILTERS = 8;

// Decoded bytes go through here, which takes each from the budget and refuses once it is spent.
class Sink {
 public:
  explicit Sink(std::uint64_t& budget) : budget_(budget) {}

  // Appends what the budget allows; false once the budget is spent.
  bool append(std::string_view bytes) {
    const auto take =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), budget_));
    out_.append(bytes.substr(0, take));
    budget_ -= take;
    return take == bytes.size();
  }
  bool push(char c) { return append(std::string_view(&c, 1)); }
  bool empty() const { return out_.empty(); }
  std::string take() { return std::move(out_); }

 private:
  std::uint64_t& budget_;
  std::string out_;
};

// Predictor and sample layout of a filter's /DecodeParms.
struct Params {
  std::int64_t predictor = 1;
  std::int64_t colors = 1;
  std::int64_t bits = 8;  // per component
  std::int64_t columns = 1;
  std::int64_t early_change = 1;
};

std::int64_t integer_or(const Dict& dict, std::string_view key, const Resolver& resolver,
                        std::int64_t fallback) {
  const Object* value = dict.get(key);
  if (value == nullptr) return fallback;
  return resolver.resolve(*value).integer().value_or(fallback);
}

Params read_params(const Object& parms, const Resolver& resolver) {
  Params params;
  const Object resolved = resolver.resolve(parms);
  if (const Dict* dict = resolved.dict()) {
    params.predictor = integer_or(*dict, "Predictor", resolver, 1);
    params.colors = integer_or(*dict, "Colors", resolver, 1);
    params.bits = integer_or(*dict, "BitsPerComponent", resolver, 8);
    params.columns = integer_or(*dict, "Columns", resolver, 1);
    params.early_change = integer_or(*dict, "EarlyChange", resolver, 1);
  }
  return params;
}

// zlib data, or raw deflate data (some writers leave the header out). Data cut off or damaged
// part-way keeps what inflated before the break.
std::optional<std::string> inflate_data(std::string_view in, std::uint64_t& budget) {
  if (in.empty()) return std::string();
  for (const int window_bits : {MAX_WBITS + 32, -MAX_WBITS}) {  // zlib or gzip, then raw
    z_stream zs{};
    if (inflateInit2(&zs, window_bits) != Z_OK) return std::nullopt;
    Sink out(budget);
    std::size_t fed = 0;
    bool ended = false;
    std::array<char, 16384> chunk;
    for (;;) {
      if (zs.avail_in == 0 && fed < in.size()) {
        const std::size_t piece = std::min<std::size_t>(in.size() - fed, UINT_MAX);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
        zs.avail_in = static_cast<uInt>(piece);
        fed += piece;
      }
      zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
      zs.avail_out = static_cast<uInt>(chunk.size());
      const int status = inflate(&zs, Z_NO_FLUSH);
      if (!out.append(std::string_view(chunk.data(), chunk.size() - zs.avail_out))) break;
      if (status == Z_STREAM_END) ended = true;
      // Z_BUF_ERROR: the input ran out before the end of the data.
      if (status != Z_OK) break;
    }
    inflateEnd(&zs);
    if (ended || !out.empty()) return out.take();
  }
  return std::nullopt;
}

std::optional<std::string> ascii_hex(std::string_view in, std::uint64_t& budget) {
  Sink out(budget);
  int high = -1;
  for (const char c : in) {
    if (c == '>') break;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0') continue;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      if (!out.push(static_cast<char>(high << 4 | v))) return out.take();
      high = -1;
    }
  }
  if (high >= 0) out.push(static_cast<char>(high << 4));
  return out.take();
}

std::optional<std::string> ascii_85(std::string_view in, std::uint64_t& budget) {
  Sink out(budget);
  std::size_t pos = 0;
  while (pos < in.size() && (in[pos] == ' ' || in[pos] == '\n' || in[pos] == '\r' ||
                             in[pos] == '\t' || in[pos] == '\f' || in[pos] == '\0')) {
    ++pos;
  }
  if (in.substr(pos, 2) == "<~") pos += 2;
  std::uint64_t group = 0;
  int count = 0;
  for (; pos < in.size(); ++pos) {
    const char c = in[pos];
    if (c == '~') break;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0') continue;
    if (c == 'z' && count == 0) {
      if (!out.append(std::string_view("\0\0\0\0", 4))) return out.take();
      continue;
    }
    if (c < '!' || c > 'u') return std::nullopt;
    group = group * 85 + static_cast<std::uint64_t>(c - '!');
    if (++count == 5) {
      if (group > 0xFFFFFFFF) return std::nullopt;
      const char bytes[4] = {static_cast<char>(group >> 24), static_cast<char>(group >> 16),
                             static_cast<char>(group >> 8), static_cast<char>(group)};
      if (!out.append(std::string_view(bytes, 4))) return out.take();
      group = 0;
      count = 0;
    }
  }
  // A last group of n characters stands for n - 1 bytes: it is padded with the largest digit.
  if (count > 1) {
    for (int i = count; i < 5; ++i) group = group * 85 + 84;
    if (group > 0xFFFFFFFF) return std::nullopt;
    for (int i = 0; i < count - 1; ++i) out.push(static_cast<char>(group >> (24 - 8 * i)));
  }
  return out.take();
}

std::optional<std::string> run_length(std::string_view in, std::uint64_t& budget) {
  Sink out(budget);
  std::size_t pos = 0;
  while (pos < in.size()) {
    const auto length = static_cast<unsigned char>(in[pos++]);
    if (length == 128) break;
    if (length < 128) {
      const std::string_view literal = in.substr(pos, std::size_t{length} + 1);
      if (!out.append(literal)) break;
      pos += literal.size();
    } else {
      if (pos >= in.size()) break;
      if (!out.append(std::string(257 - length, in[pos++]))) break;
    }
  }
  return out.take();
}

class BitReader {
 public:
  explicit BitReader(std::string_view bytes) : bytes_(bytes) {}
  // The next `count` bits, most significant first; nullopt when fewer are left.
  std::optional<unsigned> read(int count) {
    while (held_ < count) {
      if (pos_ >= bytes_.size()) return std::nullopt;
      bits_ = bits_ << 8 | static_cast<unsigned char>(bytes_[pos_++]);
      held_ += 8;
    }
    held_ -= count;
    return (bits_ >> held_) & ((1u << count) - 1);
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::uint32_t bits_ = 0;
  int held_ = 0;
};

std::optional<std::string> lzw(std::string_view in, std::int64_t early_change,
                               std::uint64_t& budget) {
  constexpr unsigned CLEAR = 256;
  constexpr unsigned END = 257;
  constexpr unsigned FIRST_FREE = 258;
  constexpr unsigned TABLE_SIZE = 4096;
  constexpr unsigned NONE = TABLE_SIZE;
  // Each code stands for its prefix's string and one byte more; strings are spelled backwards
  // through the prefixes, at most TABLE_SIZE bytes each.
  struct Entry {
    unsigned prefix = NONE;
    char last = 0;
    char first = 0;
    unsigned length = 1;
  };
  std::vector<Entry> table(TABLE_SIZE);
  for (unsigned i = 0; i < 256; ++i) {
    table[i].last = table[i].first = static_cast<char>(i);
  }
  const unsigned early = early_change == 0 ? 0 : 1;
  Sink out(budget);
  std::string spelled;
  BitReader bits(in);
  unsigned next = FIRST_FREE;
  int width = 9;
  unsigned previous = NONE;
  while (const std::optional<unsigned> read = bits.read(width)) {
    const unsigned code = *read;
    if (code == CLEAR) {
      next = FIRST_FREE;
      width = 9;
      previous = NONE;
      continue;
    }
    if (code == END) break;
    if (code > next || (previous == NONE && code > 255)) {
      break;  // a code not yet defined: the data is damaged from here on
    }
    if (previous != NONE && next < TABLE_SIZE) {
      // The string of a code defined by this very step starts like the previous one.
      const char first = code == next ? table[previous].first : table[code].first;
      table[next] = {previous, first, table[previous].first, table[previous].length + 1};
      ++next;
    }
    spelled.resize(table[code].length);
    unsigned at = code;
    for (std::size_t i = spelled.size(); i-- > 0; at = table[at].prefix) {
      spelled[i] = table[at].last;
    }
    if (!out.append(spelled)) break;
    previous = code;
    if (next + early >= (1u << width) && width < 12) ++width;
  }
  return out.take();
}

// PNG predictors: each row starts with the byte that names its predictor.
std::string png_unpredict(std::string_view in, std::size_t row_bytes, std::size_t pixel_bytes) {
  std::string out;
  out.reserve(in.size());
  // A row never holds more than the data, whatever Columns claims.
  row_bytes = std::min(row_bytes, in.size());
  std::string above(row_bytes, '\0');
  std::string row(row_bytes, '\0');
  for (std::size_t pos = 0; pos < in.size();) {
    const auto tag = static_cast<unsigned char>(in[pos++]);
    const std::size_t n = std::min(row_bytes, in.size() - pos);
    for (std::size_t i = 0; i < n; ++i) {
      const int raw = static_cast<unsigned char>(in[pos + i]);
      const int left = i >= pixel_bytes ? static_cast<unsigned char>(row[i - pixel_bytes]) : 0;
      const int up = static_cast<unsigned char>(above[i]);
      const int up_left = i >= pixel_bytes ? static_cast<unsigned char>(above[i - pixel_bytes]) : 0;
      int predicted = 0;
      switch (tag) {
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        case 4: {
          const int p = left + up - up_left;
          const int pa = std::abs(p - left);
          const int pb = std::abs(p - up);
          const int pc = std::abs(p - up_left);
          predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : up_left;
          break;
        }
        default: break;  // 0, and unknown tags, store the bytes as they are
      }
      row[i] = static_cast<char>(raw + predicted);
    }
    out.append(row, 0, n);
    above.swap(row);
    pos += n;
  }
  return out;
}

// TIFF predictor 2: each sample is stored as its difference from the sample of the same colour
// component one pixel to the left.
std::string tiff_unpredict(std::string data, std::size_t row_bytes, std::size_t colors,
                           std::size_t row_samples, unsigned bits) {
  for (std::size_t start = 0; start < data.size(); start += row_bytes) {
    const std::size_t n = std::min(row_bytes, data.size() - start);
    char* row = data.data() + start;
    if (bits == 16) {
      for (std::size_t i = 2 * colors; i + 1 < n; i += 2) {
        const unsigned left = static_cast<unsigned char>(row[i - 2 * colors]) << 8 |
                              static_cast<unsigned char>(row[i - 2 * colors + 1]);
        const unsigned own = static_cast<unsigned char>(row[i]) << 8 |
                             static_cast<unsigned char>(row[i + 1]);
        const unsigned sum = (left + own) & 0xFFFF;
        row[i] = static_cast<char>(sum >> 8);
        row[i + 1] = static_cast<char>(sum);
      }
      continue;
    }
    // Samples of 1, 2, 4 or 8 bits, most significant first within each byte.
    const unsigned mask = (1u << bits) - 1;
    const auto sample = [&](std::size_t index) {
      const std::size_t bit = index * bits;
      const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
      return (static_cast<unsigned char>(row[bit / 8]) >> shift) & mask;
    };
    // The bits that pad a row to a whole byte are left alone.
    const std::size_t samples = std::min(row_samples, n * 8 / bits);
    for (std::size_t i = colors; i < samples; ++i) {
      const std::size_t bit = i * bits;
      const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
      const unsigned sum = (sample(i) + sample(i - colors)) & mask;
      char& byte = row[bit / 8];
      byte = static_cast<char>((static_cast<unsigned char>(byte) & ~(mask << shift)) |
                               sum << shift);
    }
  }
  return data;
}

// The data before its predictor was applied. nullopt for a predictor or a layout that no writer
// produces.
std::optional<std::string> unpredict(std::string data, const Params& params) {
  if (params.predictor == 1) return data;
  const bool bits_ok = params.bits == 1 || params.bits == 2 || params.bits == 4 ||
                       params.bits == 8 || params.bits == 16;
  // Bounds that keep the row arithmetic far from overflow; real images are much smaller.
  if (!bits_ok || params.colors < 1 || params.colors > 32 || params.columns < 1 ||
      params.columns > (std::int64_t{1} << 32)) {
    return std::nullopt;
  }
  const auto bits_per_pixel = static_cast<std::uint64_t>(params.colors * params.bits);
  const std::uint64_t row_bits = bits_per_pixel * static_cast<std::uint64_t>(params.columns);
  const auto row_bytes = static_cast<std::size_t>(
      std::min<std::uint64_t>((row_bits + 7) / 8, std::uint64_t{SIZE_MAX / 2}));
  if (params.predictor >= 10 && params.predictor <= 15) {
    return png_unpredict(data, row_bytes, std::max<std::size_t>(1, bits_per_pixel / 8));
  }
  if (params.predictor == 2) {
    return tiff_unpredict(std::move(data), row_bytes, static_cast<std::size_t>(params.colors),
                          static_cast<std::size_t>(params.colors * params.columns),
                          static_cast<unsigned>(params.bits));
  }
  return std::nullopt;
}

std::optional<std::string> apply_filter(const std::string& name, std::string_view data,
                                        const Params& params, std::uint64_t& budget) {
  std::optional<std::string> out;
  if (name == "FlateDecode") {
    out = inflate_data(data, budget);
  } else if (name == "LZWDecode") {
    out = lzw(data, params.early_change, budget);
  } else if (name == "ASCIIHexDecode") {
    return ascii_hex(data, budget);
  } else if (name == "ASCII85Decode") {
    return ascii_85(data, budget);
  } else if (name == "RunLengthDecode") {
    return run_length(data, budget);
  } else if (name == "Crypt") {
    // Decryption happened before the filters; what is left is the identity.
    Sink copy(budget);
    copy.append(data);
    return copy.take();
  } else {
    return std::nullopt;
  }
  if (!out) return std::nullopt;
  return unpredict(std::move(*out), params);
}

}  // namespace

std::optional<std::string> decode_stream(std::string_view data, const Dict& dict,
                                         const Resolver& resolver, std::uint64_t& budget) {
  const Object* filter_entry = dict.get("Filter");
  const Object filter = filter_entry ? resolver.resolve(*filter_entry) : Object{};
  const Object* parms_entry = dict.get("DecodeParms");
  const Object parms = parms_entry ? resolver.resolve(*parms_entry) : Object{};

  std::vector<std::pair<std::string, Object>> stages;
  if (const std::string* name = filter.name()) {
    // Some writers wrap the parameters of a lone filter in an array all the same.
    const Array* parm_list = parms.array();
    stages.emplace_back(*name, parm_list && !parm_list->empty() ? parm_list->front() : parms);
  } else if (const Array* names = filter.array()) {
    if (names->size() > MAX_FILTERS) return std::nullopt;
    const Array* parm_list = parms.array();
    for (std::size_t i = 0; i < names->size(); ++i) {
      const Object name = resolver.resolve((*names)[i]);
      if (!name.name()) return std::nullopt;
      stages.emplace_back(*name.name(),
                          parm_list && i < parm_list->size() ? (*parm_list)[i] : Object{});
    }
  } else if (!filter.is_null()) {
    return std::nullopt;
  }

  if (stages.empty()) {
    Sink copy(budget);
    copy.append(data);
    return copy.take();
  }
  std::string current;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const Params params = read_params(stages[i].second, resolver);
    std::optional<std::string> out =
        apply_filter(stages[i].first, i == 0 ? data : std::string_view(current), params, budget);
    if (!out) return std::nullopt;
    current = std::move(*out);
  }
  return current;
}

}  // namespace extract::pdf
