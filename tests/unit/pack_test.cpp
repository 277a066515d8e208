
/*
 * Compresses generated input with the page's own writers and unpacks it with the gunzip helper to
 * compare it with what went in. The generators are deterministic, so outputs made with different
 * thread counts can be compared byte for byte and sizes can be held against zlib's. GzipWriter is
 * tested as a whole stream, DeflateWriter as parts that gzip_member joins, and base64 as pieces
 * that join into one text.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "page/pack.h"

#include "gunzip.h"

namespace {

// The case sizes sit just below, at and above this value, so they probe block edges only while the
// writer cuts its blocks at 1 MiB.
constexpr std::size_t MiB = 1 << 20;

// Office-like text: a small vocabulary in varying order, so matches reach across the blocks the
// writer cuts, and a priming mistake would show as corrupt output.
std::string text_of(std::size_t size, std::uint32_t seed) {
  static const char* const WORDS[] = {"教务处", "培训方案", "\\\\D:\\\\档案\\\\", "2025年", "通知", ",",
                                      "[3,\"名单.xlsx\"]", "学时学分", "会议纪要", " "};
  std::string out;
  std::uint32_t x = seed;
  while (out.size() < size) {
    x = x * 1664525u + 1013904223u;
    // The low bits of this kind of generator repeat after a short cycle, so the index comes from
    // bit 16 upwards. The 10 has to match the number of WORDS.
    out += WORDS[(x >> 16) % 10];
  }
  // The cut may fall inside a UTF-8 character, which does no harm because only bytes are compared.
  out.resize(size);
  return out;
}

// A xorshift generator with a fixed seed. The seed must not be zero, since shifts and xors of zero
// stay zero and the output would compress extremely well.
std::string noise_of(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 7;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

// The piece must be above zero for the loop to advance. Empty input makes no write call at all, so
// finish() alone has to produce a valid member.
std::string pack(const std::string& input, unsigned threads, std::size_t piece, int level = 6) {
  offline::GzipWriter writer(level, threads);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    writer.write(std::string_view(input).substr(at, piece));
  }
  return writer.finish();
}

// zlib's own single-stream gzip of the same input: what the blocks are measured against.
std::string zlib_gzip(const std::string& input) {
  z_stream stream{};
  // Adding 16 to the window bits asks zlib for a gzip wrapper instead of its own. Level 6 is also
  // the default of pack(), which keeps the sizes comparable.
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // With room for deflateBound bytes a single call with Z_FINISH is enough, so anything but
  // Z_STREAM_END is an error.
  std::string out(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

TEST(GzipWriter, RoundTripsThroughZlibAsOneMember) {
  struct Case {
    const char* what;
    std::string input;
    unsigned threads;
    std::size_t piece;  // bytes per write call
  };
  // Odd piece sizes make writes straddle block edges: with 1000003 bytes per call, the second call
  // carries the input across the 1 MiB mark. A piece of 64 MiB hands everything over at once.
  const Case cases[] = {
      {"empty", "", 2, 1},
      {"one byte", "a", 2, 1},
      {"a block less one", text_of(MiB - 1, 1), 2, 4096},
      {"exactly a block", text_of(MiB, 2), 2, MiB},
      {"a block and one byte", text_of(MiB + 1, 3), 2, 1000003},
      {"many blocks, written whole", text_of(5 * MiB + 123, 4), 2, 64 * MiB},
      {"many blocks, more threads than cores", text_of(3 * MiB + 7, 5), 8, 333333},
      {"many blocks, one thread", text_of(3 * MiB + 7, 6), 1, 65536},
      {"incompressible", noise_of(2 * MiB + 5), 2, 777777},
  };
  for (const Case& c : cases) {
    const std::string packed = pack(c.input, c.threads, c.piece);
    // A gzip member has a header of at least 10 bytes and a trailer of 8, so 18 is the floor even
    // for empty input.
    ASSERT_GE(packed.size(), 18u) << c.what;
    EXPECT_EQ(packed.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4)) << c.what;
    EXPECT_EQ(gunzip(packed), c.input) << c.what;
  }
}

TEST(GzipWriter, SameBytesWhateverTheThreadCountAndNearlyTheSizeOfOneStream) {
  const std::string input = text_of(4 * MiB + 99, 9);
  const std::string one = pack(input, 1, 100000);
  EXPECT_EQ(pack(input, 2, 100000), one);
  // The size of the write calls changes here too, so the output must depend on neither threads nor
  // calls.
  EXPECT_EQ(pack(input, 5, 4 * MiB), one);
  // Priming each block with the 32 KiB before it keeps the loss to the flush markers and the
  // restart of each block's match search.
  const std::size_t reference = zlib_gzip(input).size();
  EXPECT_LE(one.size(), reference + reference / 100) << one.size() << " vs " << reference;
}

TEST(GzipWriter, NoInputAfterFinish) {
  offline::GzipWriter writer(6, 2);
  writer.write("abc");
  EXPECT_EQ(gunzip(writer.finish()), "abc");
  EXPECT_THROW(writer.write("d"), std::logic_error);
  EXPECT_THROW(writer.finish(), std::logic_error);
}

// The payload's middle is deflated before its head is known: parts join in input order,
// whichever was made first.
TEST(DeflateWriter, PartsMadeOutOfOrderJoinIntoOneMember) {
  // The pairs include an empty head, a middle longer than one block and an empty middle.
  const std::pair<std::size_t, std::size_t> sizes[] = {{0, 10}, {100, MiB + 3}, {2 * MiB, 40000}, {5, 0}};
  for (const auto& [head_size, middle_size] : sizes) {
    const std::string head = text_of(head_size, 1), middle = text_of(middle_size, 2), tail = "]}";
    offline::DeflateWriter middle_writer(6, 2);
    middle_writer.write(middle);
    offline::DeflateWriter::Part middle_part = middle_writer.finish(offline::Last::no);
    offline::DeflateWriter head_writer(6, 2);
    head_writer.write(head);
    // The tail is primed with the text right before it, which is the head when the middle is
    // empty, as with 5 and 0. Priming with other text would make its back references copy wrong
    // bytes. The middle gets no priming, because its head is not yet known.
    offline::DeflateWriter tail_writer(6, 2, middle_size ? std::string_view(middle) : std::string_view(head));
    tail_writer.write(tail);
    // The list order is the order in the member. Only the tail is finished as last, since a
    // decoder stops at the block marked final.
    const std::string member = offline::gzip_member(
        {head_writer.finish(offline::Last::no), std::move(middle_part), tail_writer.finish(offline::Last::yes)});
    EXPECT_EQ(gunzip(member), head + middle + tail) << head_size << " " << middle_size;
  }
}

// Pieces of 300 bytes encode to 400 characters without padding, so they can be joined. Of the 3002
// bytes, only the last piece, 2 bytes long, ends in a padding sign.
TEST(Base64, PiecesOfWholeTriplesJoinIntoTheWhole) {
  const std::string bytes = noise_of(3 * 1000 + 2);
  std::string joined;
  for (std::size_t at = 0; at < bytes.size(); at += 300) joined += offline::base64(std::string_view(bytes).substr(at, 300));
  EXPECT_EQ(joined, offline::base64(bytes));
  EXPECT_EQ(unbase64(joined), bytes);
}

}  // namespace
