
/*
 * Builds compound files in memory with cfb_builder, opens them through held_document and
 * extract::open_compound, and compares what extract::read_stream returns with the bytes that went
 * in. Valid files vary the sector size, chain direction and table position; others have one
 * structure bent or their end cut off. The tests separate a file that does not open from a stream
 * that cannot be read, and expect damage to spare the streams it does not touch. Saved office
 * files then check the reader against data the builder did not make.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "extract/cfb.h"

#include "cfb_builder.h"
#include "held_document.h"

namespace {

using cfb_builder::Built;
using cfb_builder::put_u32;

const std::string kFixtures = std::string(QL_FIXTURES) + "/extract/";

// Bytes that differ at every position and between streams, so a sector read from the wrong
// place or in the wrong order never matches by accident.
std::string pattern(std::size_t size, unsigned seed) {
  // The same size and seed give the same bytes, so tests call this again for the expected content
  // instead of keeping a copy. Each byte is taken from the top of x because the low bits of such a
  // generator repeat after a few steps.
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Stream sizes around the edges: empty, one mini sector, just over, the largest mini stream,
// the smallest regular one, and several sectors ending part-way through the last.
std::vector<cfb_builder::Stream> sample_streams() {
  // The order matters to the fault table. The small streams take mini sectors 0, 1-2, 3-66 and
  // 67-71, which is 72 * 64 = 4608 bytes or nine 512-byte sectors. In the directory the root is
  // entry 0, WordDocument 1, the storages ObjectPool and _1 are 7 and 8, Ole10Native is 9 and Tail
  // 10. Moving a stream or adding one before the end shifts these numbers.
  return {{"WordDocument", pattern(10000, 1)},
          {"1Table", pattern(4096, 2)},
          {"\x05SummaryInformation", pattern(64, 3)},
          {"CompObj", pattern(65, 4)},
          {"Data", pattern(4095, 5)},
          {"Empty", ""},
          {"ObjectPool/_1/Ole10Native", pattern(300, 6)},
          {"Tail", pattern(5000, 7)}};
}

// Binary mode keeps line-end bytes as they are on Windows. A file that cannot be opened gives an
// empty string, which the caller has to check.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint16_t u16(const std::string& bytes, std::size_t at) {
  // Low byte first: EC A5 gives 0xA5EC. The casts keep a byte of 0x80 or more from being
  // sign-extended where char is signed. Both bytes must lie inside the string.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

TEST(CfbRead, EveryLayoutGivesEveryStreamBack) {
  struct Case {
    const char* label;
    cfb_builder::Options options;
    std::size_t difat_sectors;  // what the layout must have needed
  };
  // The header lists 109 FAT sectors and a 512-byte DIFAT sector 127 more. With 115 extra the file
  // has 117, so 8 spill into one DIFAT sector; with 240 extra it has 243, and the 134 left over
  // need two. A 4096-byte DIFAT sector holds 1023, so 110 extra need just one.
  const Case cases[] = {
      {"512-byte sectors", {9, 0, false, false}, 0},
      {"4096-byte sectors", {12, 0, false, false}, 0},
      {"512, chains backwards", {9, 0, true, false}, 0},
      {"4096, chains backwards", {12, 0, true, false}, 0},
      {"512, tables first", {9, 0, false, true}, 0},
      {"512, FAT listed in one DIFAT sector", {9, 115, false, false}, 1},
      {"512, FAT listed in two DIFAT sectors", {9, 240, true, true}, 2},
      {"4096, FAT listed in a DIFAT sector", {12, 110, false, false}, 1},
  };
  const std::vector<cfb_builder::Stream> streams = sample_streams();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Built built = cfb_builder::build(streams, c.options);
    // Without this check a change to the sample sizes could leave a case no longer reaching the
    // DIFAT code it is meant for, and it would still pass.
    ASSERT_EQ(built.difat_sectors.size(), c.difat_sectors);
    const std::optional<extract::CompoundFile> file =
        extract::open_compound(held_document(built.bytes));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sector_size, built.sector_size);
    for (const cfb_builder::Stream& stream : streams) {
      // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is
      // the name. "ObjectPool/_1/Ole10Native" is asked for as "Ole10Native", without its storages.
      const std::string name = stream.path.substr(stream.path.rfind('/') + 1);
      SCOPED_TRACE(name);
      EXPECT_TRUE(extract::has_stream(*file, name));
      // The limit of 1 MiB is above each sample's size. The stream "Empty" must come back as an
      // empty string, not as no value.
      EXPECT_EQ(extract::read_stream(*file, name, 1 << 20), stream.bytes);
    }
  }
}

TEST(CfbRead, LimitCapsTheBytesRead) {
  const Built built = cfb_builder::build({{"Small", pattern(1000, 1)}, {"Big", pattern(9000, 2)}});
  const std::optional<extract::CompoundFile> file =
      extract::open_compound(held_document(built.bytes));
  ASSERT_TRUE(file);
  struct Case {
    const char* name;
    std::size_t limit;
    std::size_t expected;
  };
  // Small lives in 64-byte mini sectors and Big in 512-byte sectors, so the limits fall on and
  // around both edges. A limit of 0 still succeeds with an empty string, and one past the end
  // gives the stream's own length.
  const Case cases[] = {
      {"Small", 0, 0},     {"Small", 1, 1},       {"Small", 64, 64},     {"Small", 65, 65},
      {"Small", 999, 999}, {"Small", 1000, 1000}, {"Small", 5000, 1000}, {"Big", 0, 0},
      {"Big", 511, 511},   {"Big", 513, 513},     {"Big", 9000, 9000},   {"Big", 100000, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
    // One side has to be a std::string; two char pointers would compare addresses.
    const std::string whole = c.name == std::string("Small") ? pattern(1000, 1) : pattern(9000, 2);
    EXPECT_EQ(extract::read_stream(*file, c.name, c.limit), whole.substr(0, c.expected));
  }
}

TEST(CfbNames, AsciiLettersMatchInEitherCase) {
  struct Case {
    const char* stored;
    const char* asked;
    bool found;
  };
  // The last row asks for an empty name. The directory sector has four entries, of which the root
  // and the stream use two, so the other two have empty names and must not be taken for a stream.
  const Case cases[] = {
      {"WordDocument", "WordDocument", true},
      {"WordDocument", "worddocument", true},
      {"PowerPoint Document", "POWERPOINT DOCUMENT", true},
      {"\x05SummaryInformation", "\x05summaryinformation", true},
      {"文档", "文档", true},
      {"Ä", "ä", false},  // only ASCII letters fold
      {"WordDocument", "WordDocumen", false},
      {"WordDocument", "WordDocument ", false},
      {"Book", "Workbook", false},
      {"Workbook", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
    const Built built = cfb_builder::build({{c.stored, "content"}});
    const std::optional<extract::CompoundFile> file =
        extract::open_compound(held_document(built.bytes));
    ASSERT_TRUE(file);
    EXPECT_EQ(extract::has_stream(*file, c.asked), c.found);
    // A name that is not there must give no value, which is different from an empty stream.
    EXPECT_EQ(extract::read_stream(*file, c.asked, 100),
              c.found ? std::optional<std::string>("content") : std::nullopt);
  }
}

TEST(CfbNames, TopLevelStreamHidesEmbeddedOnes) {
  // An embedded document comes first in the directory, as in a Word file quoting another.
  const Built built = cfb_builder::build({{"ObjectPool/_1/WordDocument", "inner"},
                                          {"ObjectPool/_1/Only inside", "deep"},
                                          {"WordDocument", "outer"}});
  const std::optional<extract::CompoundFile> file =
      extract::open_compound(held_document(built.bytes));
  ASSERT_TRUE(file);
  // The inner WordDocument is entry 3 and the outer one entry 5, so taking the first match in
  // directory order would return "inner". A name that exists only inside a storage is still found.
  EXPECT_EQ(extract::read_stream(*file, "WordDocument", 100), "outer");
  EXPECT_EQ(extract::read_stream(*file, "Only inside", 100), "deep");
}

// ---- damage: each case bends one structure of a valid file ----

enum class Outcome { open_fails, read_fails, reads_whole };

// One row of the damage table. The bend runs on the finished file and finds its target through the
// offsets in Built, which stay right as long as earlier bytes are not moved. With open_fails there
// is no CompoundFile at all; with read_fails the file opens but the stream gives no value; with
// reads_whole the stream's true bytes come back, up to the limit.
struct Fault {
  const char* label;
  cfb_builder::Options options;
  std::function<void(Built&)> bend;
  const char* stream;  // of sample_streams()
  Outcome outcome;
  std::size_t limit = 1 << 20;
};

// Finds a sample stream by the last part of its path. The index serves Built::streams as well,
// because build() keeps the order it was given. An unknown name fails the test but still returns a
// valid index, so the caller can go on.
std::size_t index_of(const std::string& name) {
  const std::vector<cfb_builder::Stream> streams = sample_streams();
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].path.substr(streams[i].path.rfind('/') + 1) == name) return i;
  }
  ADD_FAILURE() << "no sample stream " << name;
  return 0;
}

// The FAT entry after the first sector of a stream, or the mini FAT entry of a small one.
std::function<void(Built&)> link_first(const char* name,
                                       std::function<std::uint32_t(const Built&)> to) {
  // The new link is a function of Built because sector numbers exist only after the build, which
  // happens later in the test loop. The stream must not be empty, since its chain would have no
  // first sector.
  return [name, to](Built& b) {
    const cfb_builder::Placed& placed = b.streams[index_of(name)];
    const std::uint32_t first = placed.chain.front();
    put_u32(b.bytes, placed.mini ? b.mini_fat_entry_offset(first) : b.fat_entry_offset(first),
            to(b));
  };
}

// Overwrites 32 bits of a stream's directory entry. The size has 64 bits, so its upper half is
// reached with ENTRY_SIZE + 4: writing 1 there makes Tail's size 4 GiB + 5000.
std::function<void(Built&)> entry_field(const char* name, std::size_t field, std::uint32_t value) {
  return [name, field, value](Built& b) {
    put_u32(b.bytes, b.entry_offset(b.streams[index_of(name)].entry) + field, value);
  };
}

// Writes four bytes, so it does not suit the 16-bit fields: a write at HEADER_SECTOR_SHIFT (30)
// would run into HEADER_MINI_SECTOR_SHIFT (32). Those rows use put_u16 instead.
std::function<void(Built&)> header_field(std::size_t field, std::uint32_t value) {
  return [field, value](Built& b) { put_u32(b.bytes, field, value); };
}

TEST(CfbFaults, DamageEndsCleanly) {
  using namespace cfb_builder;
  const Options plain{};
  const Options big_sectors{12, 0, false, false};
  // Enough FAT sectors for two DIFAT sectors, so there is a first link to bend into a loop.
  const Options with_difat{9, 240, false, false};
  // Wraps a fixed number in the function type that link_first expects.
  auto constant = [](std::uint32_t v) { return [v](const Built&) { return v; }; };
  const Fault faults[] = {
      {"valid", plain, [](Built&) {}, "WordDocument", Outcome::reads_whole},
      {"valid, 4096", big_sectors, [](Built&) {}, "Data", Outcome::reads_whole},
      {"not a compound file", plain, [](Built& b) { b.bytes = "PK\x03\x04 not at all"; },
       "WordDocument", Outcome::open_fails},
      {"empty", plain, [](Built& b) { b.bytes.clear(); }, "WordDocument", Outcome::open_fails},
      {"header cut short", plain, [](Built& b) { b.bytes.resize(300); }, "WordDocument",
       Outcome::open_fails},
      {"wrong signature byte", plain, [](Built& b) { b.bytes[7] = 0; }, "WordDocument",
       Outcome::open_fails},
      {"big-endian byte order", plain,
       [](Built& b) { put_u16(b.bytes, HEADER_BYTE_ORDER, 0xFEFF); }, "WordDocument",
       Outcome::open_fails},
      {"sector shift 10", plain, [](Built& b) { put_u16(b.bytes, HEADER_SECTOR_SHIFT, 10); },
       "WordDocument", Outcome::open_fails},
      {"mini sector shift 7", plain,
       [](Built& b) { put_u16(b.bytes, HEADER_MINI_SECTOR_SHIFT, 7); }, "WordDocument",
       Outcome::open_fails},
      {"no FAT sectors", plain, header_field(HEADER_FAT_SECTORS, 0), "WordDocument",
       Outcome::open_fails},
      {"more FAT sectors than the file has", plain, header_field(HEADER_FAT_SECTORS, 0xFFFFFFF0),
       "WordDocument", Outcome::open_fails},
      {"DIFAT chain leaves the file", with_difat, header_field(HEADER_FIRST_DIFAT, 0x00FFFFFF),
       "WordDocument", Outcome::open_fails},
      {"DIFAT chain loops", with_difat,
       [](Built& b) { put_u32(b.bytes, b.difat_link_offset(0), b.difat_sectors[0]); },
       "WordDocument", Outcome::open_fails},
      {"directory starts past the file", plain, header_field(HEADER_FIRST_DIRECTORY, 0x00FFFFFF),
       "WordDocument", Outcome::open_fails},
      {"first entry is not the root", plain,
       [](Built& b) { b.bytes[b.entry_offset(0) + ENTRY_TYPE] = 1; }, "WordDocument",
       Outcome::open_fails},
      {"directory chain loops after its first sector", plain,
       [](Built& b) {
         // A 512-byte directory sector holds four entries, and WordDocument is entry 1. The reader
         // is expected to keep the entries it had before the loop, not to refuse the file.
         put_u32(b.bytes, b.fat_entry_offset(b.directory_sectors[0]), b.directory_sectors[0]);
       },
       "WordDocument", Outcome::reads_whole},  // WordDocument's entry sits in the first sector
      {"chain loops back", plain,
       link_first("WordDocument",
                  [](const Built& b) { return b.streams[index_of("WordDocument")].chain.front(); }),
       "WordDocument", Outcome::read_fails},
      {"chain ends early", plain, link_first("WordDocument", constant(END_OF_CHAIN)),
       "WordDocument", Outcome::read_fails},
      {"chain meets a free sector", plain, link_first("WordDocument", constant(FREE_SECTOR)),
       "WordDocument", Outcome::read_fails},
      {"chain points far out of range", plain, link_first("WordDocument", constant(0x00FFFFF0)),
       "WordDocument", Outcome::read_fails},
      {"chain points just past the file", plain,
       link_first("WordDocument", [](const Built& b) { return b.sector_total; }), "WordDocument",
       Outcome::read_fails},
      {"chain into a FAT sector marker", plain, link_first("WordDocument", constant(FAT_SECTOR)),
       "WordDocument", Outcome::read_fails},
      {"a broken chain spares other streams", plain,
       link_first("WordDocument", constant(END_OF_CHAIN)), "Tail", Outcome::reads_whole},
      {"mini chain loops back", plain,
       link_first("CompObj",
                  [](const Built& b) { return b.streams[index_of("CompObj")].chain.front(); }),
       "CompObj", Outcome::read_fails},
      {"mini chain out of range", plain, link_first("CompObj", constant(5000)), "CompObj",
       Outcome::read_fails},
      {"mini stream chain broken", plain,
       [](Built& b) {
         // Leaves 512 bytes of the mini stream, that is mini sectors 0 to 7. Data starts in mini
         // sector 3 and runs to 66, so most of it is out of reach.
         put_u32(b.bytes, b.fat_entry_offset(b.mini_stream_sectors[0]), END_OF_CHAIN);
       },
       "Data", Outcome::read_fails},  // 4095 bytes: its mini sectors run past the first sector
      {"mini stream chain broken spares the first sector", plain,
       [](Built& b) {
         // The same cut as above, but this stream lies wholly in mini sector 0.
         put_u32(b.bytes, b.fat_entry_offset(b.mini_stream_sectors[0]), END_OF_CHAIN);
       },
       "\x05SummaryInformation", Outcome::reads_whole},
      {"mini FAT missing", plain, header_field(HEADER_FIRST_MINI_FAT, END_OF_CHAIN), "CompObj",
       Outcome::read_fails},
      {"mini FAT missing spares regular streams", plain,
       header_field(HEADER_FIRST_MINI_FAT, END_OF_CHAIN), "WordDocument", Outcome::reads_whole},
      // Refused even for a read whose few bytes are there: the entry is not to be believed.
      {"size larger than the file", plain, entry_field("WordDocument", ENTRY_SIZE, 0xFFFFFFF0),
       "WordDocument", Outcome::read_fails, 100},
      {"size beyond 4 GiB with 4096-byte sectors", big_sectors,
       entry_field("Tail", ENTRY_SIZE + 4, 1), "Tail", Outcome::read_fails, 100},
      {"junk in the size's upper half with 512-byte sectors", plain,
       entry_field("WordDocument", ENTRY_SIZE + 4, 0xDEADBEEF), "WordDocument",
       Outcome::reads_whole},
      {"start sector past the file", plain, entry_field("Tail", ENTRY_START, 0x00FFFFFF), "Tail",
       Outcome::read_fails},
      {"root loses its tree", plain,
       [](Built& b) { put_u32(b.bytes, b.entry_offset(0) + ENTRY_CHILD, NO_STREAM); }, "Tail",
       Outcome::reads_whole},
      {"sibling links loop to the root", plain,
       [](Built& b) {
         // Entries 1 to 8 get a left link to the root and a right link to themselves, so a walk
         // that trusts the tree would never end. Ole10Native and Tail, entries 9 and 10, keep
         // their own links, and Tail must still be found.
         for (std::uint32_t i = 1; i < 9; ++i) {
           put_u32(b.bytes, b.entry_offset(i) + ENTRY_LEFT, 0);
           put_u32(b.bytes, b.entry_offset(i) + ENTRY_RIGHT, i);
         }
       },
       "Tail", Outcome::reads_whole},
      {"storage links back to the root", plain,
       [](Built& b) {
         // The builder adds a storage just before the first stream inside it, so the entry before
         // Ole10Native is "_1". Pointing its child at the root makes a cycle and cuts the stream
         // off from its storage.
         const std::uint32_t storage = b.streams[index_of("Ole10Native")].entry - 1;  // "_1"
         put_u32(b.bytes, b.entry_offset(storage) + ENTRY_CHILD, 0);
       },
       "Ole10Native", Outcome::reads_whole},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.label);
    // Built afresh for each row, so one fault never reaches the next.
    Built built = cfb_builder::build(sample_streams(), fault.options);
    fault.bend(built);
    const std::optional<extract::CompoundFile> file =
        extract::open_compound(held_document(built.bytes));
    if (fault.outcome == Outcome::open_fails) {
      EXPECT_FALSE(file);
      continue;
    }
    ASSERT_TRUE(file);
    // The rows with a false size ask for 100 bytes only. Those bytes are in the file, so a refusal
    // can come only from the size.
    const std::optional<std::string> read = extract::read_stream(*file, fault.stream, fault.limit);
    if (fault.outcome == Outcome::read_fails) {
      EXPECT_FALSE(read);
    } else {
      EXPECT_EQ(read, sample_streams()[index_of(fault.stream)].bytes.substr(0, fault.limit));
    }
  }
}

// A file cut part-way: the streams whose bytes all remain are still read.
TEST(CfbTruncated, StreamsWithAllTheirSectorsSurvive) {
  // The tables take sectors 0 to 2, Alpha 3 to 12, Beta 13 to 30 and the mini stream 31. Data
  // therefore disappears from the end in the order Gamma, Beta, Alpha, while the tables stay
  // whole.
  const std::string alpha = pattern(5000, 1), beta = pattern(9000, 2), gamma = pattern(100, 3);
  const cfb_builder::Options tables_first{9, 0, false, true};
  const Built built =
      cfb_builder::build({{"Alpha", alpha}, {"Beta", beta}, {"Gamma", gamma}}, tables_first);
  // Layout: tables, Alpha's 10 sectors, Beta's 18, the mini stream's one sector.
  const std::uint32_t beta_last = built.streams[1].chain.back();
  const std::size_t mini_at = built.sector_offset(built.mini_stream_sectors.front());
  struct Case {
    const char* label;
    std::size_t cut;
    bool alpha, beta, gamma;
    bool beta_prefix;  // Beta's first sector remains, so a read of 512 bytes works
  };
  // Beta's 9000 bytes are 17 full sectors and 9000 % 512 = 296 bytes in the last, so a cut 296
  // bytes into that sector keeps it all and one at 295 loses its last byte. Gamma's 100 bytes
  // start the mini stream's sector; what follows them is padding and may go.
  const Case cases[] = {
      {"whole file", built.bytes.size(), true, true, true, true},
      {"Gamma's bytes present, padding gone", mini_at + 100, true, true, true, true},
      {"Gamma's last byte gone", mini_at + 99, true, true, false, true},
      {"mini stream gone", mini_at, true, true, false, true},
      {"Beta ends exactly at the cut", built.sector_offset(beta_last) + 9000 % 512, true, true,
       false, true},
      {"Beta's last byte gone", built.sector_offset(beta_last) + 9000 % 512 - 1, true, false, false,
       true},
      {"Beta's first sector cut", built.sector_offset(built.streams[1].chain.front()) + 511, true,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string cut = built.bytes.substr(0, c.cut);
    const std::optional<extract::CompoundFile> file = extract::open_compound(held_document(cut));
    ASSERT_TRUE(file);
    // A stream with bytes missing must give no value at all; a shortened string would fail the
    // comparison.
    auto expect = [&](const char* name, const std::string& bytes, bool present) {
      EXPECT_EQ(extract::read_stream(*file, name, 1 << 20),
                present ? std::optional<std::string>(bytes) : std::nullopt)
          << name;
    };
    expect("Alpha", alpha, c.alpha);
    expect("Beta", beta, c.beta);
    expect("Gamma", gamma, c.gamma);
    // A prefix that lies wholly before the cut is read even when the rest is gone.
    EXPECT_EQ(extract::read_stream(*file, "Beta", 512),
              c.beta_prefix ? std::optional<std::string>(beta.substr(0, 512)) : std::nullopt);
  }
  // Tables after the data (the builder's default) go first when the end is cut off.
  const Built tables_last = cfb_builder::build({{"Alpha", alpha}});
  // Alpha fills ten sectors, followed by one FAT sector and one directory sector. The last 1024
  // bytes are exactly these two, so Alpha's data is complete and still the file cannot be opened.
  EXPECT_FALSE(extract::open_compound(held_document(
      std::string_view(tables_last.bytes).substr(0, tables_last.bytes.size() - 1024))));
}

std::uint32_t u32(const std::string& bytes, std::size_t at) {
  // The high half is widened before the shift because a 16-bit value is promoted to int, where
  // shifting 0x8000 or more by 16 would not fit. The four bytes must lie inside the string.
  return u16(bytes, at) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

// What each format says about its own streams, checked on files saved by an office suite: a
// stream put together from the wrong sectors breaks these long before the end.
void check_word(const extract::CompoundFile& file) {
  const std::optional<std::string> fib = extract::read_stream(file, "WordDocument", 1 << 20);
  ASSERT_TRUE(fib);
  // The last field read below is the four bytes at 0x40, and 0x40 + 4 = 68. A failed ASSERT leaves
  // this function alone, so the caller's loop goes on to the next file.
  ASSERT_GE(fib->size(), 68u);
  EXPECT_EQ(u16(*fib, 0), 0xA5EC);  // the FIB's magic number
  // A flag in the FIB names the table stream the text pieces are in.
  EXPECT_TRUE(extract::has_stream(file, (u16(*fib, 0x0A) & 0x0200) ? "1Table" : "0Table"));
  EXPECT_LE(u32(*fib, 0x40), fib->size());  // cbMac: the bytes of the stream in use
}

// Sector order is tested by walking the whole stream: a single misplaced sector puts a wrong
// length in the walk, which then is unlikely to stop exactly at the end.
void check_excel(const extract::CompoundFile& file) {
  const std::optional<std::string> book = extract::read_stream(file, "Workbook", 1 << 20);
  ASSERT_TRUE(book);
  ASSERT_GE(book->size(), 8u);
  EXPECT_EQ(u16(*book, 0), 0x0809);  // BOF
  EXPECT_EQ(u16(*book, 4), 0x0600);  // BIFF8
  // The records run back to back to the last EOF, which ends the stream.
  std::size_t at = 0;
  std::uint16_t last = 0;
  // A record is a two-byte type, a two-byte length and that many bytes of data, so one with 16
  // bytes of data moves on by 20. Each step is at least 4, so the loop ends even on bad lengths.
  while (at + 4 <= book->size()) {
    last = u16(*book, at);
    at += 4 + u16(*book, at + 2);
  }
  // Catches both a last record that claims more than is there and one to three stray bytes after
  // it.
  EXPECT_EQ(at, book->size());
  EXPECT_EQ(last, 0x000A);
}

// Reads two streams and checks that one points rightly into the other. Each record starts with
// eight bytes, with its type at offset 2 and the length of its data at offset 4; hence the + 2 and
// the 8 + below.
void check_powerpoint(const extract::CompoundFile& file) {
  const std::optional<std::string> doc = extract::read_stream(file, "PowerPoint Document", 1 << 20);
  // Asked for in lower case on purpose or not, this also needs the ASCII case folding of stream
  // names to work on a saved file.
  const std::optional<std::string> user = extract::read_stream(file, "current user", 1 << 20);
  ASSERT_TRUE(doc && user);
  // The last field read from this stream is the offset at bytes 16 to 19.
  ASSERT_GE(user->size(), 20u);
  EXPECT_EQ(u16(*doc, 2), 0x03E8);   // DocumentContainer
  EXPECT_EQ(u16(*user, 2), 0x0FF6);  // CurrentUserAtom
  EXPECT_EQ(8 + u32(*user, 4), user->size());
  // The current user points into the other stream, at the last UserEditAtom record.
  const std::uint32_t edit = u32(*user, 16);
  // Keeps the read of the record type inside the stream, since the offset comes from the file
  // itself.
  ASSERT_LT(edit + 8, doc->size());
  EXPECT_EQ(u16(*doc, edit + 2), 0x0FF5);
}

TEST(CfbFixtures, OfficeFilesHoldTheirStreams) {
  struct Case {
    const char* file;
    void (*check)(const extract::CompoundFile&);
  };
  const Case cases[] = {
      {"office_text.doc", check_word},
      {"office_sheet.xls", check_excel},
      {"office_slides.ppt", check_powerpoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = read_file(kFixtures + c.file);
    // read_file gives an empty string for a file it cannot open, so a missing fixture is reported
    // here and not as a reader failure.
    ASSERT_FALSE(bytes.empty());
    const std::optional<extract::CompoundFile> file = extract::open_compound(held_document(bytes));
    ASSERT_TRUE(file);
    c.check(*file);
  }
}

}  // namespace
