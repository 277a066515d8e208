
/*
 * Builds ZIP archives in memory, spoils chosen header fields and checks what the reader under test
 * makes of them. build_zip returns the bytes together with the offsets of the records in them, so
 * a test can overwrite a single field with set_u16 or set_u32 and leave the rest intact. The
 * helper read then runs the whole path on those bytes: open the archive, find the member by name,
 * read up to a limit. Tests that need the member list or the decoding budget call those steps
 * themselves, and the inflation limit is tested on a fixture from disk.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extract/zip_reader.h"
#include "platform/platform.h"

#include "held_document.h"

namespace {

// ---- a small ZIP writer, so that every header can be bent on purpose ----

struct Entry {
  std::string name;
  std::string content;
  // Selects method 8 (deflate) or 0 (stored) in both headers, and whether the content is
  // compressed before it is written.
  bool deflate = true;
};

// The offsets are absolute positions in bytes, any prefix included, so they index the string
// directly. They hold while fields are overwritten in place; a test that inserts or erases bytes
// makes those behind the change stale.
struct Built {
  std::string bytes;
  std::vector<std::size_t> local;    // offset of each entry's local header
  std::vector<std::size_t> central;  // offset of each entry's central-directory record
  std::size_t end_record = 0;
};

// ZIP numbers are little-endian, so the low byte goes first whatever the host's byte order.
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Low half first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04, which is
// "PK\x03\x04".
void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

// Overwrites in place and keeps the length, so the offsets held in Built stay right. There is no
// bounds check: pos and pos + 1 must both lie inside bytes.
void set_u16(std::string& bytes, std::size_t pos, std::uint16_t v) {
  bytes[pos] = static_cast<char>(v & 0xFF);
  bytes[pos + 1] = static_cast<char>(v >> 8);
}

void set_u32(std::string& bytes, std::size_t pos, std::uint32_t v) {
  set_u16(bytes, pos, static_cast<std::uint16_t>(v & 0xFFFF));
  set_u16(bytes, pos + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint32_t get_u32(const std::string& bytes, std::size_t pos) {
  std::uint32_t v = 0;
  // Runs from the highest byte down, shifting each one up as the next arrives. The cast to
  // unsigned char keeps a byte of 0x80 or more from being sign-extended over the bits already
  // gathered.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[pos + i]);
  return v;
}

std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits make zlib write a bare deflate stream without its own header and
  // checksum, which is the form ZIP members hold.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound needs the initialised stream, since the bound depends on its settings. With that
  // much room a single Z_FINISH call completes, hence the Z_STREAM_END expected below.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer from the bound to what was written. Empty input still leaves a few bytes here,
  // because a deflate stream carries an end marker even with no data.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Taken over the uncompressed content, as ZIP requires, also for deflated members.
std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Writes in two passes, because each directory record needs the offset of a local header already
// placed: first the local headers with their data, then the central directory and the end record.
// The compressed forms are kept in stored so that the second pass can repeat their sizes without
// compressing again.
Built build_zip(const std::vector<Entry>& entries, const std::string& comment = "",
                const std::string& prefix = "") {
  Built zip;
  zip.bytes = prefix;
  std::vector<std::string> stored;
  for (const Entry& e : entries) {
    stored.push_back(e.deflate ? raw_deflate(e.content) : e.content);
    // Recorded before the signature is appended, so it points at the header's first byte.
    zip.local.push_back(zip.bytes.size());
    put_u32(zip.bytes, 0x04034b50);
    put_u16(zip.bytes, 20);
    put_u16(zip.bytes, 0);
    put_u16(zip.bytes, e.deflate ? 8 : 0);
    put_u32(zip.bytes, 0);  // time and date
    put_u32(zip.bytes, crc_of(e.content));
    put_u32(zip.bytes, static_cast<std::uint32_t>(stored.back().size()));
    put_u32(zip.bytes, static_cast<std::uint32_t>(e.content.size()));
    put_u16(zip.bytes, static_cast<std::uint16_t>(e.name.size()));
    put_u16(zip.bytes, 0);
    zip.bytes += e.name;
    zip.bytes += stored.back();
  }
  const std::size_t dir_start = zip.bytes.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    zip.central.push_back(zip.bytes.size());
    put_u32(zip.bytes, 0x02014b50);
    // Two version fields stand here, made by and needed to extract; the local header has only the
    // second, which is why its later fields sit two bytes earlier.
    put_u16(zip.bytes, 20);
    put_u16(zip.bytes, 20);
    put_u16(zip.bytes, 0);
    put_u16(zip.bytes, e.deflate ? 8 : 0);
    put_u32(zip.bytes, 0);
    put_u32(zip.bytes, crc_of(e.content));
    put_u32(zip.bytes, static_cast<std::uint32_t>(stored[i].size()));
    put_u32(zip.bytes, static_cast<std::uint32_t>(e.content.size()));
    put_u16(zip.bytes, static_cast<std::uint16_t>(e.name.size()));
    put_u16(zip.bytes, 0);  // extra
    put_u16(zip.bytes, 0);  // comment
    put_u16(zip.bytes, 0);  // disk
    put_u16(zip.bytes, 0);
    put_u32(zip.bytes, 0);
    // Offsets are written as if the prefix were not there. With a 1000-byte prefix the first
    // member sits at byte 1000, yet its record says 0, and the reader has to work out the shift.
    put_u32(zip.bytes, static_cast<std::uint32_t>(zip.local[i] - prefix.size()));
    zip.bytes += e.name;
  }
  zip.end_record = zip.bytes.size();
  put_u32(zip.bytes, 0x06054b50);
  put_u16(zip.bytes, 0);
  put_u16(zip.bytes, 0);
  put_u16(zip.bytes, static_cast<std::uint16_t>(entries.size()));
  put_u16(zip.bytes, static_cast<std::uint16_t>(entries.size()));
  // Size of the directory alone, measured before the end record is appended.
  put_u32(zip.bytes, static_cast<std::uint32_t>(zip.end_record - dir_start));
  put_u32(zip.bytes, static_cast<std::uint32_t>(dir_start - prefix.size()));
  put_u16(zip.bytes, static_cast<std::uint16_t>(comment.size()));
  zip.bytes += comment;
  return zip;
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// 1 MiB, far above the 15600 bytes of BODY (39 bytes, 400 times), so the default limit reads each
// member built here to its end.
constexpr std::size_t WHOLE = std::size_t{1} << 20;

// Gives nullopt alike for an archive that does not open, a name not found and a member that cannot
// be read. A test that must tell these apart checks open_archive on its own as well.
std::optional<std::string> read(const std::string& bytes, const std::string& name,
                                std::size_t limit = WHOLE) {
  const std::optional<zip::Archive> archive = zip::open_archive(held_document(bytes));
  if (!archive) return std::nullopt;
  const zip::Member* member = zip::find_member(*archive, name);
  if (!member) return std::nullopt;
  return zip::read_prefix(*archive, *member, limit);
}

// ---- reading ----

const std::string BODY = repeated("<w:p><w:t>教学计划 2024</w:t></w:p>", 400);

TEST(ZipReader, ReadsStoredAndDeflatedMembersWhole) {
  const Built zip = build_zip({{"a.txt", "hello", false},
                               {"word/document.xml", BODY, true},
                               {"empty-stored", "", false},
                               {"empty-deflated", "", true}});
  const std::optional<zip::Archive> archive = zip::open_archive(held_document(zip.bytes));
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->members.size(), 4u);
  // Members are listed in directory order.
  EXPECT_EQ(archive->members[1].name, "word/document.xml");
  EXPECT_EQ(read(zip.bytes, "a.txt"), "hello");
  EXPECT_EQ(read(zip.bytes, "word/document.xml"), BODY);
  EXPECT_EQ(read(zip.bytes, "empty-stored"), "");
  EXPECT_EQ(read(zip.bytes, "empty-deflated"), "");
  EXPECT_EQ(zip::find_member(*archive, "A.TXT"), nullptr);  // names compare exactly
  // The name less its last letter must not match either, so a comparison by prefix would fail
  // here.
  EXPECT_EQ(zip::find_member(*archive, "word/document.xm"), nullptr);
}

TEST(ZipReader, ReadsOnlyThePrefixAskedFor) {
  const Built zip = build_zip({{"a.txt", "hello", false}, {"body.xml", BODY, true}});
  struct Case {
    std::string name;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"a.txt", 0, ""},
      {"a.txt", 3, "hel"},
      {"a.txt", 5, "hello"},
      {"a.txt", 6, "hello"},
      {"body.xml", 0, ""},
      {"body.xml", 1, "<"},
      {"body.xml", 1000, BODY.substr(0, 1000)},
      {"body.xml", BODY.size(), BODY},
      {"body.xml", BODY.size() + 1, BODY},
  };
  for (const Case& c : cases) {
    // A limit beyond the member's size is no error: asking 6 bytes of "hello" gives its 5.
    EXPECT_EQ(read(zip.bytes, c.name, c.limit), c.expected) << c.name << " " << c.limit;
  }
}

// Every byte put out is paid from the document's budget: a member read again pays again, a budget
// shorter than the prefix asked for cuts it, stored or deflated, and a spent one reads nothing.
TEST(ZipReader, PaysWhatItPutsOutFromTheDocumentsBudget) {
  const Built zip = build_zip({{"a.txt", "hello", false}, {"body.xml", BODY, true}});
  extract::Document& document = held_document(zip.bytes);
  const std::optional<zip::Archive> archive = zip::open_archive(document);
  ASSERT_TRUE(archive);
  const zip::Member& body = *zip::find_member(*archive, "body.xml");
  const zip::Member& text = *zip::find_member(*archive, "a.txt");
  // Set after opening, so the sums below do not depend on what opening may spend. BODY takes 15600
  // of the 16600, which leaves 1000 for the second read.
  document.budget().decoded = BODY.size() + 1000;
  EXPECT_EQ(zip::read_prefix(*archive, body, BODY.size()), BODY);
  EXPECT_EQ(zip::read_prefix(*archive, body, BODY.size()), BODY.substr(0, 1000));
  EXPECT_EQ(document.budget().decoded, 0u);
  // A spent budget gives nullopt, not an empty string, although the member itself is sound.
  EXPECT_EQ(zip::read_prefix(*archive, text, 5), std::nullopt);
  document.budget().decoded = 3;
  EXPECT_EQ(zip::read_prefix(*archive, text, 5), "hel");
  EXPECT_EQ(document.budget().decoded, 0u);
}

// A member that inflates to 24 MB from 23 KB, whose directory claims it is 10 bytes long: only
// the prefix asked for is produced, whatever the claim.
TEST(ZipReader, StopsInflatingABombAtTheLimit) {
  const std::optional<std::string> bytes =
      platform::read_file(std::string(QL_FIXTURES) + "/extract/zip_bomb.docx");
  ASSERT_TRUE(bytes);
  // Ten bytes of markup and 133330 characters of three UTF-8 bytes each: 10 + 399990 = 400000.
  const std::string start = "<w:p><w:t>" + repeated("炸", 133330);  // 400000 bytes
  // 10 is the size the directory claims, 11 goes one byte past it and cuts a character in the
  // middle, and 400000 goes far beyond it.
  for (std::size_t limit : {std::size_t{10}, std::size_t{11}, std::size_t{400000}}) {
    EXPECT_EQ(read(*bytes, "word/document.xml", limit), start.substr(0, limit)) << limit;
  }
}

TEST(ZipReader, FindsTheLastOfRepeatedNames) {
  const Built zip = build_zip({{"x.xml", "first", false}, {"x.xml", "second", true}});
  const std::optional<zip::Archive> archive = zip::open_archive(held_document(zip.bytes));
  ASSERT_TRUE(archive);
  // Both entries stay in the list; it is the lookup by name that prefers the later one.
  EXPECT_EQ(archive->members.size(), 2u);
  EXPECT_EQ(read(zip.bytes, "x.xml"), "second");
}

TEST(ZipReader, AcceptsACommentAndDataInFront) {
  // The comment ends in the end record's own signature, so a search backwards from the end of the
  // file meets this false match before the real record.
  const Built commented = build_zip({{"a.txt", "hello", false}}, "archive comment PK\x05\x06");
  EXPECT_EQ(read(commented.bytes, "a.txt"), "hello");
  // A self-extracting stub before the archive shifts every offset by the same amount.
  const Built stubbed = build_zip({{"a.txt", "hello", false}, {"b.xml", BODY, true}}, "",
                                  std::string(1000, 'M'));
  EXPECT_EQ(read(stubbed.bytes, "a.txt"), "hello");
  EXPECT_EQ(read(stubbed.bytes, "b.xml"), BODY);
}

TEST(ZipReader, OpensAnEmptyArchive) {
  const Built zip = build_zip({});
  const std::optional<zip::Archive> archive = zip::open_archive(held_document(zip.bytes));
  // An archive without members opens with an empty list, unlike bytes that are no archive, which
  // give nullopt.
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->members.empty());
}

// ---- damage and lies ----

// Central-directory and local-header field offsets.
constexpr std::size_t C_FLAGS = 8, C_METHOD = 10, C_CRC = 16, C_CSIZE = 20, C_USIZE = 24,
                      C_NAME_LEN = 28, C_OFFSET = 42;
// The fixed part of a local header is 30 bytes, so the name starts at L_NAME, with the extra field
// and the data behind it.
constexpr std::size_t L_FLAGS = 6, L_CSIZE = 18, L_USIZE = 22, L_EXTRA_LEN = 28, L_NAME = 30;
constexpr std::size_t E_ENTRIES = 10, E_DIR_SIZE = 12, E_DIR_OFFSET = 16;

// One way to spoil a fresh archive and the two results expected of it, kept apart because a
// damaged member must not stop the archive from opening.
struct LieCase {
  const char* what;
  std::function<void(Built&)> bend;
  bool archive_opens;
  std::optional<std::string> body;  // what reading all of member 1 gives
};

TEST(ZipReader, DamagedOrLyingArchivesNeverReadWrongly) {
  const std::string name = "word/document.xml";
  // Member 1 is the one every case reads; member 0 sits before it.
  auto base = [&] { return build_zip({{"a.txt", "hello", false}, {name, BODY, true}}); };
  // Equals the size build_zip writes for member 1, since both compress the same bytes with the
  // same settings.
  const std::size_t compressed = raw_deflate(BODY).size();
  const LieCase cases[] = {
      {"untouched", [](Built&) {}, true, BODY},
      // Sizes are not believed: the deflate stream carries its own end.
      {"compressed size too large",
       [](Built& z) { set_u32(z.bytes, z.central[1] + C_CSIZE, 0x7FFFFFF0); }, true, BODY},
      {"uncompressed size too small",
       [](Built& z) { set_u32(z.bytes, z.central[1] + C_USIZE, 10); }, true, BODY},
      {"sizes zero in the local header (data descriptor)",
       [](Built& z) {
         // Flag bit 3 announces that the sizes follow the data. Only the local header changes, so
         // the reader must rely on the directory's sizes.
         set_u16(z.bytes, z.local[1] + L_FLAGS, 0x0008);
         set_u32(z.bytes, z.local[1] + L_CSIZE, 0);
         set_u32(z.bytes, z.local[1] + L_USIZE, 0);
       },
       true, BODY},
      {"compressed size cuts the stream",
       [&](Built& z) {
         // Half the stream never reaches its end marker, so the whole member cannot be produced.
         set_u32(z.bytes, z.central[1] + C_CSIZE, static_cast<std::uint32_t>(compressed / 2));
       },
       true, std::nullopt},
      {"compressed size zero",
       [](Built& z) { set_u32(z.bytes, z.central[1] + C_CSIZE, 0); }, true, std::nullopt},
      {"wrong CRC-32", [](Built& z) { set_u32(z.bytes, z.central[1] + C_CRC, 0x12345678); },
       true, std::nullopt},
      {"deflate data overwritten",
       [&](Built& z) {
         // 17 is the length of "word/document.xml"; the extra field is empty, so the data begins
         // right after the name.
         const std::size_t data = z.local[1] + L_NAME + 17;
         for (std::size_t i = 0; i < 16; ++i) z.bytes[data + compressed / 2 + i] = '\xFF';
       },
       true, std::nullopt},
      {"encrypted", [](Built& z) { set_u16(z.bytes, z.central[1] + C_FLAGS, 0x0001); }, true,
       std::nullopt},
      {"strong encryption", [](Built& z) { set_u16(z.bytes, z.central[1] + C_FLAGS, 0x0040); },
       true, std::nullopt},
      {"bzip2 method", [](Built& z) { set_u16(z.bytes, z.central[1] + C_METHOD, 12); }, true,
       std::nullopt},
      {"unknown method", [](Built& z) { set_u16(z.bytes, z.central[1] + C_METHOD, 99); }, true,
       std::nullopt},
      {"ZIP64 compressed size",
       [](Built& z) { set_u32(z.bytes, z.central[1] + C_CSIZE, 0xFFFFFFFF); }, true,
       std::nullopt},
      {"ZIP64 size", [](Built& z) { set_u32(z.bytes, z.central[1] + C_USIZE, 0xFFFFFFFF); },
       true, std::nullopt},
      {"ZIP64 offset", [](Built& z) { set_u32(z.bytes, z.central[1] + C_OFFSET, 0xFFFFFFFF); },
       true, std::nullopt},
      {"offset one byte off",
       [](Built& z) {
         // Lands on the "K" of the signature, so no local header is recognised there.
         set_u32(z.bytes, z.central[1] + C_OFFSET, static_cast<std::uint32_t>(z.local[1] + 1));
       },
       true, std::nullopt},
      {"offset of the other member",
       [](Built& z) { set_u32(z.bytes, z.central[1] + C_OFFSET, 0); }, true, std::nullopt},
      {"offset past the end",
       [](Built& z) { set_u32(z.bytes, z.central[1] + C_OFFSET, 0x7FFFFFFF); }, true,
       std::nullopt},
      {"offset into the last bytes",
       [](Built& z) {
         // Only four bytes remain from here, too few for a 30-byte local header.
         set_u32(z.bytes, z.central[1] + C_OFFSET, static_cast<std::uint32_t>(z.bytes.size() - 4));
       },
       true, std::nullopt},
      {"local signature broken", [](Built& z) { z.bytes[z.local[1]] = 'X'; }, true,
       std::nullopt},
      {"local name differs", [](Built& z) { z.bytes[z.local[1] + L_NAME] = 'W'; }, true,
       std::nullopt},
      {"local extra runs past the end",
       [](Built& z) { set_u16(z.bytes, z.local[1] + L_EXTRA_LEN, 0xFFFF); }, true, std::nullopt},
      // Damage to the directory or its end record loses the whole archive.
      {"end record cut off", [](Built& z) { z.bytes.resize(z.bytes.size() - 1); }, false,
       std::nullopt},
      {"archive cut in half", [](Built& z) { z.bytes.resize(z.bytes.size() / 2); }, false,
       std::nullopt},
      {"directory cut off",
       [](Built& z) { z.bytes.erase(z.central[1], z.end_record - z.central[1]); }, false,
       std::nullopt},
      {"ZIP64 entry count", [](Built& z) { set_u16(z.bytes, z.end_record + E_ENTRIES, 0xFFFF); },
       false, std::nullopt},
      {"ZIP64 directory offset",
       [](Built& z) { set_u32(z.bytes, z.end_record + E_DIR_OFFSET, 0xFFFFFFFF); }, false,
       std::nullopt},
      {"ZIP64 locator before the end record",
       [](Built& z) {
         std::string locator;
         put_u32(locator, 0x07064b50);
         // The signature and 16 more bytes make up the 20 of a ZIP64 locator, whose place is
         // directly before the end record.
         locator += std::string(16, '\0');
         z.bytes.insert(z.end_record, locator);
       },
       false, std::nullopt},
      {"directory larger than the archive",
       [](Built& z) { set_u32(z.bytes, z.end_record + E_DIR_SIZE, 0x00FFFFFF); }, false,
       std::nullopt},
      {"directory size one too small",
       [](Built& z) {
         // The true size less one, so the last record no longer fits in the directory.
         set_u32(z.bytes, z.end_record + E_DIR_SIZE,
                 static_cast<std::uint32_t>(z.end_record - z.central[0] - 1));
       },
       false, std::nullopt},
      {"name runs past the directory",
       [](Built& z) { set_u16(z.bytes, z.central[1] + C_NAME_LEN, 0xFFFF); }, false,
       std::nullopt},
      {"central signature broken", [](Built& z) { z.bytes[z.central[0] + 2] = 'Z'; }, false,
       std::nullopt},
  };
  for (const LieCase& c : cases) {
    // Built anew for each case, so no damage carries over to the next.
    Built zip = base();
    c.bend(zip);
    const std::optional<zip::Archive> archive = zip::open_archive(held_document(zip.bytes));
    EXPECT_EQ(archive.has_value(), c.archive_opens) << c.what;
    EXPECT_EQ(read(zip.bytes, name), c.body) << c.what;
  }
}

// A short prefix is served without the CRC check that only a whole member allows, so damage the
// prefix does not reach stays unseen, as with any streaming reader.
TEST(ZipReader, ChecksTheCrcOnlyWhenTheWholeMemberIsRead) {
  Built zip = build_zip({{"a.txt", "hello", false}, {"b.xml", BODY, true}});
  for (std::size_t record : zip.central) {
    // Flipping the lowest bit makes the sum wrong whatever it was. Only the directory's copy
    // changes.
    set_u32(zip.bytes, record + C_CRC, get_u32(zip.bytes, record + C_CRC) ^ 1);
  }
  EXPECT_EQ(read(zip.bytes, "a.txt", 4), "hell");
  // Asking for exactly the member's 5 bytes already counts as reading it whole, so the check
  // applies; 4 bytes do not reach it.
  EXPECT_EQ(read(zip.bytes, "a.txt", 5), std::nullopt);
  EXPECT_EQ(read(zip.bytes, "b.xml", 100), BODY.substr(0, 100));
  EXPECT_EQ(read(zip.bytes, "b.xml"), std::nullopt);
}

// A stored member has no end marker of its own: when its size runs past the archive, the bytes
// that are there still serve a prefix, but the member as a whole is unreadable.
TEST(ZipReader, StoredMemberLongerThanTheArchiveServesOnlyPrefixes) {
  Built zip = build_zip({{"a.txt", "hello", false}});
  // Claims 1048576 bytes, the same as WHOLE, so the default read asks for the full claimed length
  // and finds the archive ends first.
  set_u32(zip.bytes, zip.central[0] + C_CSIZE, 0x00100000);
  EXPECT_EQ(read(zip.bytes, "a.txt", 3), "hel");
  EXPECT_EQ(read(zip.bytes, "a.txt"), std::nullopt);
}

TEST(ZipReader, RejectsWhatIsNoArchive) {
  // These include a bare signature without its record, and zeros longer than the 65557 bytes at
  // the end of a file within which an end record with the longest comment must start.
  const std::string inputs[] = {
      "",
      "PK",
      "PK\x05\x06",
      "not an archive at all, just some text that is long enough",
      std::string(100000, '\0'),
  };
  for (const std::string& bytes : inputs) {
    EXPECT_FALSE(zip::open_archive(held_document(bytes))) << bytes.size();
  }
}

}  // namespace
