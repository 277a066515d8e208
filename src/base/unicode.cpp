#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace unicode {
namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

struct ValuedRange {
    char32_t first;
    char32_t last;
    int value;
};

// Every `stride`-th code point from `first` to `last` maps to itself plus `delta`. A stride of 2
// packs the alternating capital/small pairs of the Latin, Greek and Cyrillic blocks; the code
// points it skips map to themselves.
struct CaseRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint8_t stride;
};

// A mapping to more than one code point ("ß" upper-cases to "SS").
struct CaseExpansion {
    char32_t code_point;
    std::uint8_t length;
    char32_t mapped[3];
};

#include "unicode_tables.inc"

// Classes of kSigmaContextRanges; code points outside every range are neither.
constexpr int CASE_IGNORABLE = 1;
constexpr int CASED = 2;

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t FINAL_SIGMA = 0x03C2;

// lower() and upper() carry bytes that are not UTF-8 through unchanged. Inside they travel as the
// lone surrogates U+DC80..U+DCFF, which strict decoding never yields and which no case mapping
// touches (Python's "surrogateescape" does the same).
constexpr char32_t ESCAPED_BYTE_BASE = 0xDC00;

// The range of a sorted, non-overlapping table that holds `c`, or nullptr.
template <typename Range, std::size_t N>
const Range* find_range(const Range (&table)[N], char32_t c) {
    const Range* after = std::upper_bound(std::begin(table), std::end(table), c,
                                          [](char32_t v, const Range& r) { return v < r.first; });
    if (after == std::begin(table)) return nullptr;
    const Range* candidate = after - 1;
    return c <= candidate->last ? candidate : nullptr;
}

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t c) {
    return find_range(table, c) != nullptr;
}

int sigma_context_class(char32_t c) {
    const ValuedRange* range = find_range(kSigmaContextRanges, c);
    return range ? range->value : 0;
}

// ---- UTF-8 ----

using DecodeStep = Utf8Step;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the sequence starting at text[pos]. An invalid sequence consumes its "maximal subpart":
// the lead byte and the continuation bytes that could still have completed it. That is what
// Python's errors="replace" turns into one U+FFFD each, so both agree on the count of U+FFFD.
DecodeStep decode_step(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t needed = 0;
    char32_t code_point = 0;
    // The allowed range of the second byte excludes overlongs, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {REPLACEMENT, 1, false};
    }

    for (std::size_t i = 1; i <= needed; ++i) {
        if (pos + i >= text.size()) return {REPLACEMENT, i, false};
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (byte < low || byte > high) return {REPLACEMENT, i, false};
        code_point = (code_point << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {code_point, needed + 1, true};
}

// The code point that ends text[0, end), or an invalid step when the bytes there are not the
// complete end of a valid sequence.
DecodeStep decode_last(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start])))
        --start;
    DecodeStep step = decode_step(text, start);
    if (!step.valid || start + step.length != end) return {REPLACEMENT, 1, false};
    return step;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

std::u32string decode_escaping_bytes(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodeStep step = decode_step(text, pos);
        if (step.valid) {
            out.push_back(step.code_point);
        } else {
            for (std::size_t i = 0; i < step.length; ++i)
                out.push_back(ESCAPED_BYTE_BASE + static_cast<unsigned char>(text[pos + i]));
        }
        pos += step.length;
    }
    return out;
}

std::string encode_escaped_bytes(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c >= ESCAPED_BYTE_BASE + 0x80 && c <= ESCAPED_BYTE_BASE + 0xFF)
            out.push_back(static_cast<char>(c - ESCAPED_BYTE_BASE));
        else
            append_utf8(out, c);
    }
    return out;
}

// ---- case mapping ----

template <std::size_t RunCount, std::size_t ExpansionCount>
void append_mapped(std::u32string& out, char32_t c, const CaseRun (&runs)[RunCount],
                   const CaseExpansion (&expansions)[ExpansionCount]) {
    if (const CaseRun* run = find_range(runs, c)) {
        if (run->stride == 1 || (c - run->first) % 2 == 0) {
            out.push_back(static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta));
            return;
        }
    }
    const CaseExpansion* expansion =
        std::lower_bound(std::begin(expansions), std::end(expansions), c,
                         [](const CaseExpansion& e, char32_t v) { return e.code_point < v; });
    if (expansion != std::end(expansions) && expansion->code_point == c) {
        out.append(expansion->mapped, expansion->length);
        return;
    }
    out.push_back(c);
}

// Capital sigma is final when a cased letter precedes it and none follows it, looking past
// case-ignorable characters (apostrophes, combining marks) on both sides.
bool is_final_sigma(std::u32string_view text, std::size_t pos) {
    std::size_t before = pos;
    int preceding = CASE_IGNORABLE;
    while (before > 0 && preceding == CASE_IGNORABLE) preceding = sigma_context_class(text[--before]);
    if (preceding != CASED) return false;
    for (std::size_t after = pos + 1; after < text.size(); ++after) {
        const int following = sigma_context_class(text[after]);
        if (following != CASE_IGNORABLE) return following != CASED;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

}  // namespace

// ---- UTF-8 ----

bool valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodeStep step = decode_step(text, pos);
        if (!step.valid) return false;
        pos += step.length;
    }
    return true;
}

bool decode_utf8(std::string_view text, std::u32string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodeStep step = decode_step(text, pos);
        if (!step.valid) return false;
        out.push_back(step.code_point);
        pos += step.length;
    }
    return true;
}

std::u32string to_u32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodeStep step = decode_step(text, pos);
        out.push_back(step.code_point);
        pos += step.length;
    }
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

// Surrogates and values past U+10FFFF have no UTF-8 form; they are written as U+FFFD so that
// the output is always valid UTF-8.
void append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string sanitize_utf8(std::string_view text) {
    if (valid_utf8(text)) return std::string(text);
    return to_utf8(to_u32(text));
}

std::size_t code_point_count(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++count) pos += decode_step(utf8, pos).length;
    return count;
}

Utf8Step utf8_step(std::string_view text, std::size_t pos) { return decode_step(text, pos); }

// ---- character properties ----

bool is_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    return in_ranges(kSpaceRanges, c);
}

bool is_alpha(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return in_ranges(kAlphaRanges, c);
}

int decimal_value(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
    const ValuedRange* run = find_range(kDecimalRuns, c);
    return run ? run->value + static_cast<int>(c - run->first) : -1;
}

// Combining marks are checked first: a few of them (the ideographic tone marks, the kana voicing
// marks) sit in wide blocks but draw on the character before them.
int display_width(char32_t c) {
    if (c < 0x300) return 1;
    if (in_ranges(kZeroWidthRanges, c)) return 0;
    return in_ranges(kWideRanges, c) ? 2 : 1;
}

std::size_t display_width(std::string_view utf8) {
    std::size_t width = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const DecodeStep step = decode_step(utf8, pos);
        width += static_cast<std::size_t>(display_width(step.code_point));
        pos += step.length;
    }
    return width;
}

// ---- case mapping ----

std::u32string to_lower(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char32_t c = text[pos];
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (c == CAPITAL_SIGMA) {
            out.push_back(is_final_sigma(text, pos) ? FINAL_SIGMA : SMALL_SIGMA);
        } else {
            append_mapped(out, c, kLowerRuns, kLowerExpansions);
        }
    }
    return out;
}

std::u32string to_upper(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80)
            out.push_back(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        else
            append_mapped(out, c, kUpperRuns, kUpperExpansions);
    }
    return out;
}

// Paths and keys are lower-cased in bulk and are mostly ASCII, which needs no decoding.
std::string lower(std::string_view utf8) {
    if (is_ascii(utf8)) return ascii_lower(utf8);
    return encode_escaped_bytes(to_lower(decode_escaping_bytes(utf8)));
}

std::string upper(std::string_view utf8) {
    if (is_ascii(utf8)) return ascii_upper(utf8);
    return encode_escaped_bytes(to_upper(decode_escaping_bytes(utf8)));
}

// ---- trimming ----

std::string_view lstrip(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        const DecodeStep step = decode_step(utf8, begin);
        if (!step.valid || !is_space(step.code_point)) break;
        begin += step.length;
    }
    return utf8.substr(begin);
}

std::string_view rstrip(std::string_view utf8) {
    std::size_t end = utf8.size();
    while (end > 0) {
        const DecodeStep step = decode_last(utf8, end);
        if (!step.valid || !is_space(step.code_point)) break;
        end -= step.length;
    }
    return utf8.substr(0, end);
}

std::string_view strip(std::string_view utf8) {
    return rstrip(lstrip(utf8));
}

std::vector<std::string> split_on_spaces(std::string_view utf8) {
    std::vector<std::string> out;
    std::u32string run;
    for (char32_t c : to_u32(utf8)) {
        if (!is_space(c)) {
            run += c;
        } else if (!run.empty()) {
            out.push_back(to_utf8(run));
            run.clear();
        }
    }
    if (!run.empty()) out.push_back(to_utf8(run));
    return out;
}

}  // namespace unicode
