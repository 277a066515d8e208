#include "extract/zip_reader.h"

#include <zlib.h>

#include <algorithm>

#include "base/little_endian.h"

namespace zip {
namespace {

using base::u16_at;
using base::u32_at;

constexpr std::uint32_t LOCAL_HEADER_SIG = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER_SIG = 0x02014b50;
constexpr std::uint32_t END_RECORD_SIG = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;

constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t MAX_COMMENT = 0xFFFF;

constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATED = 8;

// Traditional encryption, compressed patched data, strong encryption.
constexpr std::uint16_t UNSUPPORTED_FLAGS = 0x0001 | 0x0020 | 0x0040;

// The end record closest to the end of the archive: it sits in the last 22 bytes of `tail` unless
// an archive comment (at most 65535 bytes) follows it. Looked for from `lowest` on.
std::optional<std::size_t> find_end_record(std::string_view tail, std::size_t lowest) {
  if (tail.size() < END_RECORD_SIZE) return std::nullopt;
  for (std::size_t pos = tail.size() - END_RECORD_SIZE + 1; pos-- > lowest;) {
    if (u32_at(tail, pos) == END_RECORD_SIG) return pos;
  }
  return std::nullopt;
}

bool crc_matches(std::string_view data, std::uint32_t expected) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes a 32-bit length; members here are far smaller, but stay correct anyway.
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t chunk = std::min<std::size_t>(data.size() - done, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), static_cast<uInt>(chunk));
    done += chunk;
  }
  return static_cast<std::uint32_t>(crc) == expected;
}

struct Inflated {
  std::string data;
  bool complete = false;  // the deflate stream ended within the limit
};

// Raw deflate (the ZIP form, no zlib header) of the `length` bytes at `offset`, stopping at
// `limit` output bytes. The input is read in slices as the inflation needs it, so a large member
// costs the bytes that its prefix needs. The bytes put out are taken from the document's budget
// of decoded bytes, which the caller has checked holds `limit`. nullopt when the data is damaged,
// cannot be read, or ends before both the stream and the limit do.
std::optional<Inflated> inflate_prefix(extract::Document& document, std::uint64_t offset,
                                       std::uint64_t length, std::size_t limit) {
  // The output buffer grows as the data comes, so a small part costs little although the
  // caller's limit is large.
  constexpr std::size_t FIRST_BUFFER = 64 * 1024;
  constexpr std::uint64_t INPUT_SLICE = 256 * 1024;
  // zlib counts in 32-bit units; slices keep every size safe.
  constexpr std::size_t OUTPUT_SLICE = std::size_t{1} << 30;
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  Inflated result;
  std::string& out = result.data;
  out.resize(std::min(limit, FIRST_BUFFER));
  std::uint64_t in_left = length;
  std::size_t produced = 0;
  bool ok = true;
  for (;;) {
    if (produced == out.size()) {
      if (produced == limit) break;  // the prefix is complete
      out.resize(std::min(limit, 2 * out.size()));
    }
    if (stream.avail_in == 0 && in_left > 0) {
      const std::optional<std::string_view> slice =
          document.bytes_at(offset + (length - in_left), std::min(in_left, INPUT_SLICE));
      if (!slice || slice->empty()) {
        ok = false;
        break;
      }
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(slice->data()));
      stream.avail_in = static_cast<uInt>(slice->size());
      in_left -= slice->size();
    }
    auto* const out_begin = reinterpret_cast<Bytef*>(out.data());
    stream.next_out = out_begin + produced;
    stream.avail_out = static_cast<uInt>(std::min(out.size() - produced, OUTPUT_SLICE));
    const int status = inflate(&stream, Z_NO_FLUSH);
    produced = static_cast<std::size_t>(stream.next_out - out_begin);
    if (status == Z_STREAM_END) {
      result.complete = true;
      break;
    }
    // With room left for output, running out of input means the data was cut short.
    const bool starved = stream.avail_in == 0 && in_left == 0 && stream.avail_out > 0;
    if (status != Z_OK || starved) {
      ok = false;
      break;
    }
  }
  inflateEnd(&stream);
  // Paid for whether or not the data turns out damaged: the work was done.
  document.budget().decoded -= produced;
  if (!ok) return std::nullopt;
  out.resize(produced);
  return result;
}

}  // namespace

std::optional<Archive> open_archive(extract::Document& document) {
  // The tail that may hold the end record, and the ZIP64 locator just before it.
  const std::uint64_t size = document.size();
  const std::uint64_t searched = std::min<std::uint64_t>(size, END_RECORD_SIZE + MAX_COMMENT);
  const std::uint64_t tail_start =
      size - searched - std::min<std::uint64_t>(size - searched, ZIP64_LOCATOR_SIZE);
  const std::optional<std::string_view> tail = document.bytes_at(tail_start, size - tail_start);
  if (!tail) return std::nullopt;
  const std::optional<std::size_t> end =
      find_end_record(*tail, static_cast<std::size_t>(size - searched - tail_start));
  if (!end) return std::nullopt;
  const std::size_t end_at = *end;  // in the tail
  const std::uint16_t disk = u16_at(*tail, end_at + 4);
  const std::uint16_t entries_here = u16_at(*tail, end_at + 8);
  const std::uint16_t entries = u16_at(*tail, end_at + 10);
  const std::uint32_t dir_size = u32_at(*tail, end_at + 12);
  const std::uint32_t dir_offset = u32_at(*tail, end_at + 16);
  if (entries == 0xFFFF || entries_here == 0xFFFF || dir_size == 0xFFFFFFFF ||
      dir_offset == 0xFFFFFFFF || disk == 0xFFFF)
    return std::nullopt;
  if (end_at >= ZIP64_LOCATOR_SIZE &&
      u32_at(*tail, end_at - ZIP64_LOCATOR_SIZE) == ZIP64_LOCATOR_SIG)
    return std::nullopt;
  const std::uint64_t end_pos = tail_start + end_at;
  if (dir_size > end_pos) return std::nullopt;

  // The directory ends where the end record begins. When the two disagree with the recorded
  // offset, data was put in front of the archive (a self-extractor stub); every recorded offset
  // is then shifted by the same amount.
  const std::uint64_t dir_start = end_pos - dir_size;
  const std::int64_t shift = static_cast<std::int64_t>(dir_start) - dir_offset;
  const std::optional<std::string_view> directory = document.bytes_at(dir_start, dir_size);
  if (!directory || directory->size() != dir_size) return std::nullopt;
  const std::string_view bytes = *directory;

  Archive archive;
  archive.document = &document;
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (bytes.size() - pos < CENTRAL_HEADER_SIZE || u32_at(bytes, pos) != CENTRAL_HEADER_SIG)
      return std::nullopt;
    const std::size_t name_len = u16_at(bytes, pos + 28);
    const std::size_t extra_len = u16_at(bytes, pos + 30);
    const std::size_t comment_len = u16_at(bytes, pos + 32);
    const std::size_t record_len = CENTRAL_HEADER_SIZE + name_len + extra_len + comment_len;
    if (bytes.size() - pos < record_len) return std::nullopt;
    Member member;
    member.flags = u16_at(bytes, pos + 8);
    member.method = u16_at(bytes, pos + 10);
    member.crc32 = u32_at(bytes, pos + 16);
    member.compressed_size = u32_at(bytes, pos + 20);
    const std::uint32_t member_size = u32_at(bytes, pos + 24);
    const std::uint32_t offset = u32_at(bytes, pos + 42);
    member.zip64 = member.compressed_size == 0xFFFFFFFF || member_size == 0xFFFFFFFF ||
                   offset == 0xFFFFFFFF;
    member.local_offset = static_cast<std::int64_t>(offset) + shift;
    member.name.assign(bytes.substr(pos + CENTRAL_HEADER_SIZE, name_len));
    archive.members.push_back(std::move(member));
    pos += record_len;
  }
  return archive;
}

const Member* find_member(const Archive& archive, std::string_view name) {
  for (auto it = archive.members.rbegin(); it != archive.members.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

std::optional<std::string> read_prefix(const Archive& archive, const Member& member,
                                       std::size_t limit) {
  extract::Document& document = *archive.document;
  const std::uint64_t size = document.size();
  // Every byte put out is paid from the document's budget: a part read again, or many parts
  // read once, cost what their bytes do. A prefix the budget cuts is a shorter prefix.
  std::uint64_t& budget = document.budget().decoded;
  if (budget == 0) return std::nullopt;
  limit = static_cast<std::size_t>(std::min<std::uint64_t>(limit, budget));
  if (member.zip64 || (member.flags & UNSUPPORTED_FLAGS) != 0) return std::nullopt;
  if (member.method != METHOD_STORED && member.method != METHOD_DEFLATED) return std::nullopt;
  if (member.local_offset < 0 || static_cast<std::uint64_t>(member.local_offset) > size ||
      size - static_cast<std::uint64_t>(member.local_offset) < LOCAL_HEADER_SIZE)
    return std::nullopt;
  const auto header_at = static_cast<std::uint64_t>(member.local_offset);
  const std::optional<std::string_view> header = document.bytes_at(header_at, LOCAL_HEADER_SIZE);
  if (!header || header->size() < LOCAL_HEADER_SIZE || u32_at(*header, 0) != LOCAL_HEADER_SIG)
    return std::nullopt;
  // The local header's own name and extra lengths place the data; its sizes are ignored (they
  // are zero when a data descriptor follows the data). A name that differs from the directory's
  // means the offset points at another member.
  const std::size_t name_len = u16_at(*header, 26);
  const std::size_t extra_len = u16_at(*header, 28);
  const std::uint64_t data_start = header_at + LOCAL_HEADER_SIZE + name_len + extra_len;
  if (data_start > size) return std::nullopt;
  if (document.bytes_at(header_at + LOCAL_HEADER_SIZE, name_len) != member.name) {
    return std::nullopt;
  }

  // A compressed size that runs past the end of the archive is cut to what is there; reading
  // then fails only if the bytes needed for the prefix are missing.
  const std::uint64_t available =
      std::min<std::uint64_t>(member.compressed_size, size - data_start);

  if (member.method == METHOD_STORED) {
    const std::size_t want = std::min<std::size_t>(limit, member.compressed_size);
    if (want > available) return std::nullopt;
    const std::optional<std::string_view> prefix = document.bytes_at(data_start, want);
    if (!prefix || prefix->size() < want) return std::nullopt;
    if (want == member.compressed_size && !crc_matches(*prefix, member.crc32)) return std::nullopt;
    budget -= want;
    return std::string(*prefix);
  }

  std::optional<Inflated> inflated = inflate_prefix(document, data_start, available, limit);
  if (!inflated) return std::nullopt;
  if (inflated->complete && !crc_matches(inflated->data, member.crc32)) return std::nullopt;
  return std::move(inflated->data);
}

}  // namespace zip
