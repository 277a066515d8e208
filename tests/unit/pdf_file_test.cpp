
/*
 * Tests how PDF files are opened, their objects and streams read and their pages walked, mostly on
 * files that Builder writes in memory. Builder records each object's offset as it appends, so
 * objects have to be written before the table or cross-reference stream that lists them. The bytes
 * go through open() to File::open, and the results are compared as the text that describe() gives.
 * Later tests cover the decoding budget, decryption through a callback and the page tree. The last
 * one compares the strings on the pages of several fixture files, whole and cut short.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/pdf_file.h"
#include "extract/pdf_pages.h"

#include "pdf_describe.h"
#include "held_document.h"
#include "zlib_compress.h"

namespace {

using extract::pdf::File;
using extract::pdf::Object;
using extract::pdf::Ref;
using pdf_describe::describe;

const std::string kFixtures = std::string(QL_FIXTURES) + "/pdf/";

// Binary mode keeps line ends as they are; changing them would shift the offsets that the
// cross-references rely on. A missing file fails the test and gives an empty string.
std::string read_fixture(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One row of a cross-reference stream: type 0 free, 1 at an offset, 2 in an object stream.
struct XrefRow {
  // Goes into the stream's /Index array and not into the stored row.
  std::uint32_t num;
  int type;
  std::uint64_t field2;  // offset, or the object stream's number
  std::uint32_t field3;  // generation, or the index in the object stream
};

// Writes a PDF by hand and remembers where each object starts, so that cross-reference tables
// and streams can list them.
struct Builder {
  // This header takes 9 + 6 bytes, so the first object starts at offset 15. The four high bytes in
  // the second line mark the file as binary.
  std::string bytes = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<std::uint32_t, std::size_t> offsets;  // the latest definition of each number

  // Writing a number again moves its recorded offset but leaves the older bytes in place, which is
  // how the tests make updated files. The offset returned is that of the object's number.
  std::size_t object(std::uint32_t num, std::string_view body, int gen = 0) {
    const std::size_t at = bytes.size();
    offsets[num] = at;
    bytes += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + std::string(body) +
             "\nendobj\n";
    return at;
  }

  // A stream whose /Length is its true length unless `length` says otherwise.
  std::size_t stream(std::uint32_t num, std::string_view entries, std::string_view data,
                     std::optional<std::string> length = std::nullopt) {
    // The line end before endstream is not part of the data and is not counted in /Length.
    return object(num, "<<" + std::string(entries) + " /Length " +
                           length.value_or(std::to_string(data.size())) + ">>\nstream\n" +
                           std::string(data) + "\nendstream");
  }

  // An object stream holding these objects, in this order.
  std::size_t object_stream(std::uint32_t num,
                            const std::vector<std::pair<std::uint32_t, std::string>>& members,
                            std::string_view extra = "") {
    // The head lists pairs of object number and offset, counted from /First. With "(in a stream)"
    // as 3 and "<</A 3 0 R>>" as 4, the second starts at 13 + 1 = 14, so the head begins "3 0 4 14
    // ". /First is the length of the whole head.
    std::string head;
    std::string body;
    for (const auto& [member, text] : members) {
      head += std::to_string(member) + " " + std::to_string(body.size()) + " ";
      body += text + "\n";
    }
    return stream(num,
                  "/Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                      std::to_string(head.size()) + std::string(extra),
                  head + body);
  }

  // A table listing the numbers given, each as a subsection of its own, then the trailer with
  // these entries ("{self}" stands for the table's own offset) and startxref.
  std::size_t table(const std::vector<std::uint32_t>& in_use, std::string trailer,
                    const std::vector<std::uint32_t>& free = {}) {
    const std::size_t at = bytes.size();
    // Entry 0 is the head of the free list, with generation 65535 as the format asks.
    bytes += "xref\n0 1\n0000000000 65535 f\r\n";
    for (const std::uint32_t num : in_use) {
      const std::string offset = std::to_string(offsets.at(num));
      // Padding the offset to ten digits makes the entry 20 bytes: 10 + 1 + 5 + 1 + 1 and the
      // two-byte line end. The generation is fixed at 0, so an object with another one needs a
      // cross-reference stream. at() throws for a number that was never written.
      bytes += std::to_string(num) + " 1\n" + std::string(10 - offset.size(), '0') + offset +
               " 00000 n\r\n";
    }
    for (const std::uint32_t num : free) {
      bytes += std::to_string(num) + " 1\n0000000000 00001 f\r\n";
    }
    const std::size_t self = trailer.find("{self}");
    // The offset is known only now, so a trailer that has to point at its own table uses the
    // placeholder, which is 6 characters long.
    if (self != std::string::npos) trailer.replace(self, 6, std::to_string(at));
    bytes += "trailer\n<<" + trailer + ">>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }

  // A cross-reference stream (W [1 4 2], rows in the order given) as object `num`, its rows
  // stored through the Up predictor and Flate, ending the file with startxref.
  std::size_t xref_stream(std::uint32_t num, std::vector<XrefRow> rows, std::string_view entries,
                          bool end_file = true) {
    const std::size_t at = bytes.size();
    // The stream lists itself as its last row, so a caller that counts rows has to add one.
    rows.push_back({num, 1, at, 0});
    std::string index;
    std::string plain;
    // The predictor treats the row above the first one as zeros, so the first row is stored
    // unchanged.
    std::string above(7, '\0');
    for (const XrefRow& row : rows) {
      // Each row is a subsection of one entry, so the rows for 1, 3 and 9 give "1 1 3 1 9 1 ".
      // This lets the numbers come in whatever order the caller gives.
      index += std::to_string(row.num) + " 1 ";
      std::string fields(7, '\0');
      fields[0] = static_cast<char>(row.type);
      // Fields are stored with the high byte first: offset 0x0102 becomes 00 00 01 02. Only the
      // low 32 bits of field2 fit.
      for (int b = 0; b < 4; ++b) fields[1 + b] = static_cast<char>(row.field2 >> (24 - 8 * b));
      fields[5] = static_cast<char>(row.field3 >> 8);
      fields[6] = static_cast<char>(row.field3);
      plain.push_back(2);  // Up: each byte less the byte above it
      // Two rows of type 1 in succession store 1 and then 0. The reader adds the decoded byte
      // above to get the value back, and wrapping at 256 is part of the scheme.
      for (int b = 0; b < 7; ++b) plain.push_back(static_cast<char>(fields[b] - above[b]));
      above = fields;
    }
    stream(num,
           "/Type /XRef /W [1 4 2] /Index [" + index + "] /Size 100 /Filter /FlateDecode "
           "/DecodeParms <</Predictor 12 /Columns 7>>" + std::string(entries),
           zlib_compress(plain));
    // Callers pass false when the stream is not to be the file's entry point: a table may follow
    // and name it, or the test writes a startxref of its own.
    if (end_file) bytes += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }

  // The row of a plain object of generation 0. The object must have been written already, or at()
  // throws.
  XrefRow at(std::uint32_t num) const { return {num, 1, offsets.at(num), 0}; }
};

const char* const kCatalog = "<</Type /Catalog /Pages 2 0 R>>";
// The same dictionary as describe() spells it. Object 2 does not exist in most of these files,
// which is fine as long as the reference is not followed.
const char* const kCatalogRead = "<</Type /Catalog /Pages ref(2,0)>>";

std::optional<File> open(const std::string& bytes) { return File::open(held_document(bytes)); }

// Goes through a reference, so the object has to be found by way of the cross-references. A number
// that is not found reads as "null".
std::string resolved(const File& file, std::uint32_t num, std::uint16_t gen = 0) {
  return describe(file.resolve(Object{Ref{num, gen}}));
}

TEST(PdfFile, FindsObjectsThroughEveryKindOfCrossReference) {
  struct Case {
    std::string_view label;
    std::function<std::string()> build;
    // True when the cross-references as a whole could not be used. A single wrong entry that is
    // put right by a scan leaves it false.
    bool rebuilt;
    std::vector<std::pair<std::uint32_t, std::string>> expected;
  };
  const Case cases[] = {
      {"classic table",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object(3, "(Hello)");
         b.object(4, "[1 2 3 0 R]");
         b.table({1, 3, 4}, "/Size 5 /Root 1 0 R");
         return b.bytes;
       },
       false,
       {{3, "(Hello)"}, {4, "[1 2 ref(3,0)]"}, {0, "null"}, {5, "null"}, {1, kCatalogRead}}},
      {"cross-reference stream with a PNG predictor",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object(3, "(Hello)");
         b.object(4, "<</A 3 0 R>>");
         b.xref_stream(9, {{0, 0, 0, 65535}, b.at(1), b.at(3), b.at(4)}, "/Root 1 0 R");
         return b.bytes;
       },
       false,
       {{3, "(Hello)"}, {4, "<</A ref(3,0)>>"}, {5, "null"}}},
      {"object stream",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object_stream(2, {{3, "(in a stream)"}, {4, "<</A 3 0 R>>"}, {6, "[6]"}});
         // 6's index is wrong and found by number; 7 is listed where 3 is.
         b.xref_stream(9,
                       {b.at(1), b.at(2), {3, 2, 2, 0}, {4, 2, 2, 1}, {6, 2, 2, 7}, {7, 2, 2, 0}},
                       "/Root 1 0 R");
         return b.bytes;
       },
       false,
       {{3, "(in a stream)"}, {4, "<</A ref(3,0)>>"}, {6, "[6]"}, {7, "null"}}},
      {"incremental update: the newest definition wins",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object(3, "(old)");
         b.object(4, "(kept)");
         b.object(5, "(deleted later)");
         // The offset of the first table becomes the /Prev of the second, so the two form a chain
         // read from the newest back.
         const std::size_t first = b.table({1, 3, 4, 5}, "/Size 6 /Root 1 0 R");
         b.object(3, "(new)");
         // Object 5 is free here, and the older table's entry must not bring it back. This trailer
         // has no /Root, so the root has to come from the older one.
         b.table({3}, "/Size 6 /Prev " + std::to_string(first), {5});
         return b.bytes;
       },
       false,
       {{3, "(new)"}, {4, "(kept)"}, {5, "null"}, {1, kCatalogRead}}},
      {"a /Prev chain that loops",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object(3, "(old)");
         // /Prev names this very table, so a reader that does not remember where it has been would
         // never end.
         const std::size_t first = b.table({1, 3}, "/Size 6 /Root 1 0 R /Prev {self}");
         b.object(4, "(new)");
         b.table({4}, "/Size 6 /Prev " + std::to_string(first));
         return b.bytes;
       },
       false,
       {{3, "(old)"}, {4, "(new)"}}},
      {"a hybrid file's table names a stream for the packed objects",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object_stream(2, {{4, "(packed)"}});
         const std::size_t xref = b.xref_stream(8, {{4, 2, 2, 0}}, "", /*end_file=*/false);
         // The table does not list object 4. It can be found only by following /XRefStm to the
         // stream, whose own dictionary has no /Root.
         b.table({1, 2}, "/Size 9 /Root 1 0 R /XRefStm " + std::to_string(xref));
         return b.bytes;
       },
       false,
       {{4, "(packed)"}, {1, kCatalogRead}}},
      {"entries off by a few bytes: each object found by the scan",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object(3, "(Hello)");
         // Three bytes further on, an entry points behind the object's number and generation,
         // where no object header starts. startxref and the table itself stay right, so the file
         // does not count as rebuilt.
         for (auto& [num, offset] : b.offsets) offset += 3;
         b.table({1, 3}, "/Size 4 /Root 1 0 R");
         return b.bytes;
       },
       false,
       {{3, "(Hello)"}, {1, kCatalogRead}}},
      {"startxref pointing at nothing: the last definition of a number wins",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object(3, "(first)");
         b.object(4, "(four)");
         b.table({1, 4}, "/Size 5 /Root 1 0 R");
         b.object(3, "(second)");
         // Offset 12 lies inside the binary comment of the header. This last startxref is the one
         // that counts, so the good table before it is not used and both definitions of 3 are met
         // in the scan.
         b.bytes += "startxref\n12\n%%EOF\n";
         return b.bytes;
       },
       true,
       {{3, "(second)"}, {4, "(four)"}}},
      {"cut off before the table: the catalog found by its type",
       [] {
         Builder b;
         b.object(3, "(Hello)");
         // With no table and no trailer there is no /Root to read, so the scan has to recognise
         // the catalog by its /Type.
         b.object(1, kCatalog);
         return b.bytes;
       },
       true,
       {{3, "(Hello)"}, {1, kCatalogRead}}},
      {"table lines of 19 and 21 bytes",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object(3, "(Hello)");
         b.object(4, "(four)");
         b.table({1, 3, 4}, "/Size 5 /Root 1 0 R");
         // The search starts at the table, so the first match is the entry of object 1, which
         // loses a byte. The entry of object 3 gains one. The objects stand before the table, so
         // their offsets and the table's own stay true.
         const std::size_t xref = b.bytes.find("\nxref\n");
         const std::size_t first = b.bytes.find(" n\r\n", xref);
         b.bytes.replace(first, 4, " n\n");
         const std::size_t second = b.bytes.find(" n\r\n", first);
         b.bytes.replace(second, 4, " n \r\n");
         return b.bytes;
       },
       false,
       {{3, "(Hello)"}, {4, "(four)"}, {1, kCatalogRead}}},
      {"a cross-reference stream with an impossible field width",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object(3, "(Hello)");
         b.xref_stream(9, {b.at(1), b.at(3)}, "/Root 1 0 R");
         // The replacement has the same length, so offsets do not move and only the width is
         // wrong. Nine bytes do not fit a 64-bit field.
         b.bytes.replace(b.bytes.find("/W [1 4 2]"), 10, "/W [1 9 2]");
         return b.bytes;
       },
       true,
       {{3, "(Hello)"}, {1, kCatalogRead}}},
      {"a table shorter than it claims",
       [] {
         Builder b;
         b.object(1, kCatalog);
         b.object(3, "(Hello)");
         b.table({1, 3}, "/Size 4 /Root 1 0 R");
         // The last "3 1" is the subsection header of object 3. Claiming two entries makes the
         // reader run into the word "trailer" where the second one should be.
         const std::size_t count = b.bytes.rfind("3 1\n");
         b.bytes.replace(count, 4, "3 2\n");
         return b.bytes;
       },
       true,
       {{3, "(Hello)"}, {1, kCatalogRead}}},
      {"cross-reference streams only, startxref broken: the root from the stream",
       [] {
         Builder b;
         b.object(7, "<</Type /Catalog /Pages 2 0 R /Marker (this one)>>");
         b.object(1, kCatalog);  // a catalog, but not the one the trailer names
         b.object(3, "(Hello)");
         b.xref_stream(9, {b.at(7), b.at(1), b.at(3)}, "/Root 7 0 R", /*end_file=*/false);
         // The offset lies past the end of the file, so objects are found by scanning. Two
         // catalogs turn up, and the /Root in the cross-reference stream's dictionary has to
         // decide between them.
         b.bytes += "startxref\n999999\n%%EOF\n";
         return b.bytes;
       },
       true,
       {{3, "(Hello)"}, {7, "<</Type /Catalog /Pages ref(2,0) /Marker (this one)>>"}}},
      {"no trailer at all, the catalog inside an object stream",
       [] {
         Builder b;
         // The file has only object 5 at its top level, so the scan has to look inside the object
         // stream to find a catalog.
         b.object_stream(5, {{3, "(Hello)"}, {1, kCatalog}});
         return b.bytes;
       },
       true,
       {{3, "(Hello)"}, {1, kCatalogRead}}},
      {"references to references",
       [] {
         Builder b;
         b.object(1, kCatalog);
         // Object 10 leads to 11, 11 to 12 and so on up to 40. Starting at 30 the string is
         // reached after ten links, while the thirty links from 10 are more than the reader
         // follows, so the result is null. 50 and 51 name each other and end the same way.
         for (std::uint32_t n = 10; n < 40; ++n) b.object(n, std::to_string(n + 1) + " 0 R");
         b.object(40, "(end of the chain)");
         b.object(50, "51 0 R");
         b.object(51, "50 0 R");
         b.object(60, "(not reached yet)");
         std::vector<std::uint32_t> nums;
         for (const auto& [num, offset] : b.offsets) nums.push_back(num);
         b.table(nums, "/Size 61 /Root 1 0 R");
         return b.bytes;
       },
       false,
       {{30, "(end of the chain)"}, {10, "null"}, {50, "null"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = c.build();
    const std::optional<File> file = open(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->rebuilt(), c.rebuilt);
    ASSERT_NE(file->trailer().get("Root"), nullptr);
    // A rebuilt file also has to offer a /Root that leads to a dictionary, not just the objects
    // listed for the case.
    EXPECT_NE(file->resolve(*file->trailer().get("Root")).dict(), nullptr);
    for (const auto& [num, expected] : c.expected) {
      EXPECT_EQ(resolved(*file, num), expected) << num;
    }
  }
}

TEST(PdfFile, WithoutAnyRootThereIsNoFile) {
  // In turn: nothing, a header alone, an object that is no catalog, and a trailer without /Root.
  // None of them offers a catalog to start from.
  for (const std::string& bytes :
       {std::string(), std::string("%PDF-1.4\n"), std::string("%PDF-1.4\n1 0 obj (x) endobj\n"),
        std::string("%PDF-1.4\ntrailer <</Size 3>>\nstartxref\n0\n%%EOF")}) {
    EXPECT_FALSE(open(bytes)) << bytes;
  }
}

TEST(PdfFile, StreamDataEndsWhereLengthOrEndstreamSays) {
  struct Case {
    std::string_view label;
    std::string object;  // object 3, written as is
    std::string data;
  };
  // A /Length is believed when endstream follows the data it measures, with or without a line end.
  // That is why 19 wins over the endstream inside "abc endstream xyz12". In the cases where it is
  // wrong, missing or cannot be resolved, the data runs up to endstream, less the line end before
  // it.
  const Case cases[] = {
      {"length", "<</Length 5>>stream\r\nhello\r\nendstream", "hello"},
      {"no line end before endstream", "<</Length 5>>stream\nhelloendstream", "hello"},
      {"indirect length", "<</Length 4 0 R>>stream\nhello\nendstream", "hello"},
      {"length names a missing object", "<</Length 8 0 R>>stream\nhello\nendstream", "hello"},
      {"length names the stream itself", "<</Length 3 0 R>>stream\nhello\nendstream", "hello"},
      {"length too long", "<</Length 9>>stream\nhello\nendstream", "hello"},
      {"length too short", "<</Length 3>>stream\nhello\r\nendstream", "hello"},
      {"length past the file", "<</Length 99999999>>stream\nhello\nendstream", "hello"},
      {"length not a number", "<</Length /Five>>stream\nhello\nendstream", "hello"},
      {"no length", "<<>>stream\nhello\nendstream", "hello"},
      {"a true length beats endstream in the data",
       "<</Length 19>>stream\nabc endstream xyz12\nendstream", "abc endstream xyz12"},
      {"decoded", "<</Length 7 /Filter /ASCIIHexDecode>>stream\n68656C>\nendstream", "hel"},
  };
  for (const Case& c : cases) {
    Builder b;
    b.object(1, kCatalog);
    b.object(3, c.object);
    // The value behind "/Length 4 0 R" in the cases above. Object 8 is left undefined for the case
    // of the missing length.
    b.object(4, "5");
    b.table({1, 3, 4}, "/Size 5 /Root 1 0 R");
    const std::optional<File> file = open(b.bytes);
    ASSERT_TRUE(file) << c.label;
    EXPECT_EQ(file->stream_data(Object{Ref{3, 0}}), c.data) << c.label;
    // The same through the stream object itself.
    EXPECT_EQ(file->stream_data(file->resolve(Object{Ref{3, 0}})), c.data) << c.label;
  }

  // The last stream of a file cut off inside it keeps what is there.
  Builder b;
  b.object(1, kCatalog);
  b.object(3, "<</Length 100>>stream\nthe start of");
  const std::optional<File> file = open(b.bytes);
  ASSERT_TRUE(file);
  // Builder::object adds endobj after the body, and without an endstream that word counts as data.
  // Only the last line end is left off.
  EXPECT_EQ(file->stream_data(Object{Ref{3, 0}}), "the start of\nendobj");
  EXPECT_EQ(file->stream_data(Object{Ref{1, 0}}), std::nullopt);  // no stream
}

TEST(PdfFile, DecodingSharesOneBudget) {
  Builder b;
  b.object(1, kCatalog);
  b.stream(3, "/Filter /FlateDecode", zlib_compress(std::string(100000, 'a')));
  b.table({1, 3}, "/Size 4 /Root 1 0 R");
  extract::Document& document = held_document(b.bytes);
  // Set before the file is opened, since the limit belongs to the document and not to a single
  // stream.
  document.budget().decoded = 150000;
  std::optional<File> file = File::open(document);
  ASSERT_TRUE(file);
  // The first read uses 100000 of the 150000 bytes, the second is cut to the remaining 50000 and
  // the third gets nothing. Reading the same stream again costs again.
  EXPECT_EQ(file->stream_data(Object{Ref{3, 0}})->size(), 100000u);
  EXPECT_EQ(file->stream_data(Object{Ref{3, 0}})->size(), 50000u);  // what the budget left
  EXPECT_EQ(file->stream_data(Object{Ref{3, 0}}), std::nullopt);
}

// Encrypts and decrypts alike: each byte XOR the owner's number plus its generation, so a
// byte decrypted with the wrong owner, twice or not at all shows.
struct XorCipher {
  std::vector<std::pair<Ref, bool>> calls;
  static std::string apply(std::string_view data, Ref owner) {
    std::string out(data);
    // For object 1, generation 0, "note" is stored as "onud", and applying the same owner again
    // gives "note" back. Object 11 of generation 2 uses 13.
    for (char& c : out) c = static_cast<char>(c ^ static_cast<char>(owner.num + owner.gen));
    return out;
  }
};

// Encrypted bytes may be brackets, backslashes or control characters, which would upset a string
// in round brackets. Hex digits carry them unchanged.
std::string literal(std::string_view bytes) {
  std::string out = "<";
  static const char* digits = "0123456789ABCDEF";
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

TEST(PdfFile, DecryptorAppliesToBodyStringsAndStreamsOnly) {
  Builder b;
  const auto secret = [](std::string_view text, Ref owner) {
    return literal(XorCipher::apply(text, owner));
  };
  // Three strings at different depths, directly in the dictionary, in an array and in a dictionary
  // inside that array, all encrypted for object 1.
  b.object(1, "<</Type /Catalog /Pages 2 0 R /Note " + secret("note", {1, 0}) + " /Nested [" +
                  secret("in array", {1, 0}) + " <</Deep " + secret("in dict", {1, 0}) + ">>]>>");
  b.object(11, secret("generation two", {11, 2}), /*gen=*/2);
  // /Encrypt names this object below, so its strings are written plain and must not go through the
  // decryptor.
  b.object(5, "<</Filter /Standard /O (owner key)>>");
  // The hex text is encrypted after it was encoded, so decryption has to come before the filter.
  // The title is a string in the same object and is encrypted separately.
  b.stream(6, "/Filter /ASCIIHexDecode /Title " + secret("title", {6, 0}),
           XorCipher::apply("48656C6C6F>", {6, 0}));
  // The object stream's data is encrypted as a whole; its members are stored plain inside.
  b.stream(7, "/Type /ObjStm /N 1 /First 4", XorCipher::apply("8 0 (plain member)", {7, 0}));
  // The row for 11 is written by hand because at() assumes generation 0. Object 8 is member 0 of
  // stream 7. With the stream's own row this makes seven rows.
  b.xref_stream(9, {b.at(1), {11, 1, b.offsets.at(11), 2}, b.at(5), b.at(6), b.at(7),
                    {8, 2, 7, 0}},
                "/Root 1 0 R /Encrypt 5 0 R /ID [(first id) (second id)]");
  std::optional<File> file = open(b.bytes);
  ASSERT_TRUE(file);
  // Before a decryptor is set, strings come as stored.
  EXPECT_EQ(describe(*file->resolve(Object{Ref{1, 0}}).dict()->get("Note")),
            "(" + pdf_describe::printable(XorCipher::apply("note", {1, 0}), '\\') + ")");

  XorCipher cipher;
  // The lambda refers to `cipher` itself and does not copy it, so the calls it records can be
  // checked below.
  file->set_decryptor([&cipher](std::string_view data, Ref owner, bool is_stream) {
    cipher.calls.emplace_back(owner, is_stream);
    return XorCipher::apply(data, owner);
  });
  // Object 1 was already read before the decryptor was set. It must come out decrypted now and not
  // as the stored form seen earlier.
  EXPECT_EQ(resolved(*file, 1),
            "<</Type /Catalog /Pages ref(2,0) /Note (note) /Nested [(in array) <</Deep (in "
            "dict)>>]>>");
  EXPECT_EQ(cipher.calls.size(), 3u);
  EXPECT_EQ(resolved(*file, 1).size(), resolved(*file, 1).size());
  EXPECT_EQ(cipher.calls.size(), 3u);  // kept decrypted, never decrypted twice

  EXPECT_EQ(resolved(*file, 11, 2), "(generation two)");
  // The owner has to carry the generation as well: with 11 alone the byte value would be wrong by
  // 2.
  EXPECT_EQ(cipher.calls.back().first, (Ref{11, 2}));
  EXPECT_EQ(resolved(*file, 5), "<</Filter /Standard /O (owner key)>>");
  EXPECT_EQ(file->stream_data(Object{Ref{6, 0}}), "Hello");
  // The flag tells the callback that it is given stream data. The owner is the stream's own number
  // and generation.
  EXPECT_EQ(cipher.calls.back(), (std::pair<Ref, bool>{{6, 0}, true}));
  EXPECT_EQ(describe(*file->resolve(Object{Ref{6, 0}}).dict()->get("Title")), "(title)");
  // Stream 7 is decrypted once as a whole. Another pass over the string with 8 as its owner would
  // garble it.
  EXPECT_EQ(resolved(*file, 8), "(plain member)");
  // The cross-reference stream and the trailer are never encrypted.
  const std::size_t calls = cipher.calls.size();
  // Seven rows of seven bytes, read without a call to the decryptor.
  EXPECT_EQ(file->stream_data(Object{Ref{9, 0}})->size(), 7u * 7);
  EXPECT_EQ(describe(*file->trailer().get("ID")), "[(first id) (second id)]");
  EXPECT_EQ(cipher.calls.size(), calls);
}

// ---- pages ----

using extract::pdf::first_pages;
using extract::pdf::page_contents;

// Holds a page as plain values and text, so that whole lists can be compared at once and a failure
// shows which attribute differs.
struct PageSummary {
  std::uint32_t ref;
  std::string resources;
  std::string media_box;
  int rotate;
  std::string contents;
  friend bool operator==(const PageSummary&, const PageSummary&) = default;
};

// GoogleTest uses this operator to print a page when a comparison fails.
std::ostream& operator<<(std::ostream& out, const PageSummary& p) {
  return out << "{" << p.ref << ", " << p.resources << ", " << p.media_box << ", " << p.rotate
             << ", " << p.contents << "}";
}

std::vector<PageSummary> summaries(const File& file, std::size_t max_pages) {
  std::vector<PageSummary> out;
  for (const extract::pdf::Page& page : first_pages(file, max_pages)) {
    std::string box = "none";
    if (page.media_box) {
      box.clear();
      // Coordinates are cut to whole numbers and each is followed by a space, so a box reads "0 0
      // 612 792 " with the space at the end.
      for (const double v : *page.media_box) box += std::to_string(static_cast<int>(v)) + " ";
    }
    Object resources;
    // describe() takes an Object, so the page's dictionary is wrapped in one. References inside it
    // stay unresolved, which shows where the resources came from.
    resources.value = page.resources;
    out.push_back({page.ref.num, describe(resources), box, page.rotate,
                   page_contents(file, page)});
  }
  return out;
}

std::string page_tree_file() {
  Builder b;
  b.object(1, kCatalog);
  // The root's kids: a subtree, a page, the subtree again, and a page written inline.
  b.object(2, "<</Type /Pages /Kids [3 0 R 4 0 R 3 0 R <</Type /Page /Contents 10 0 R>>] "
              "/Resources 20 0 R /MediaBox [0 0 612 792] /Rotate 90 /Count 4>>");
  // The subtree overrides the resources and lists the root again: a loop.
  b.object(3, "<</Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 2 0 R] "
              "/Resources <</Font <</F2 21 0 R>>>> /Count 2>>");
  b.object(4, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 200]>>");
  // The contents are an array: plain text, an image and hex text. The image must add nothing, and
  // the two texts are joined by a line end.
  b.object(5, "<</Type /Page /Parent 3 0 R /Contents [7 0 R 8 0 R 9 0 R]>>");
  // Has its own resources, which replace those of the subtree. A /Rotate of -90 comes out as 270.
  b.object(6, "<</Type /Page /Parent 3 0 R /Resources <</Font <</F3 22 0 R>>>> "
              "/Rotate -90 /Contents 10 0 R>>");
  b.stream(7, "", "BT (a) Tj ET");
  b.stream(8, "/Filter /DCTDecode", "\xFF\xD8 not text");
  b.stream(9, "/Filter /ASCIIHexDecode", "42542028622920546A204554>");
  b.stream(10, "/Filter /FlateDecode", zlib_compress("BT (c) Tj ET"));
  // The resources of the root are an object of their own, so inheriting them means following a
  // reference. Fonts 21 and 22 are never written, as the tests only look at their references.
  b.object(20, "<</Font <</F1 21 0 R>>>>");
  b.table({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20}, "/Size 23 /Root 1 0 R");
  return b.bytes;
}

TEST(PdfPages, WalksTheTreeInOrderWithInheritedAttributes) {
  const std::string bytes = page_tree_file();
  const std::optional<File> file = open(bytes);
  ASSERT_TRUE(file);
  // The subtree gives 5 and 6 when first met and nothing the second time, and its link back to the
  // root is dropped too. Page 4 keeps its own box but takes /Rotate 90 and the resources from the
  // root. The inline page has no object number, so it shows 0.
  const std::vector<PageSummary> expected = {
      {5, "<</Font <</F2 ref(21,0)>>>>", "0 0 612 792 ", 90, "BT (a) Tj ET\nBT (b) Tj ET"},
      {6, "<</Font <</F3 ref(22,0)>>>>", "0 0 612 792 ", 270, "BT (c) Tj ET"},
      {4, "<</Font <</F1 ref(21,0)>>>>", "0 0 100 200 ", 90, ""},
      {0, "<</Font <</F1 ref(21,0)>>>>", "0 0 612 792 ", 90, "BT (c) Tj ET"},
  };
  EXPECT_EQ(summaries(*file, 100), expected);
  // Each smaller limit, 0 included, has to give the first n pages of the same list, so the limit
  // may not alter order or inheritance.
  for (std::size_t n = 0; n <= expected.size(); ++n) {
    EXPECT_EQ(summaries(*file, n),
              std::vector<PageSummary>(expected.begin(), expected.begin() + n));
  }
}

TEST(PdfPages, BrokenTreesGiveWhatCanBeReached) {
  struct Case {
    std::string_view label;
    std::string catalog;
    std::string pages;  // object 2
    std::vector<std::uint32_t> expected;
  };
  // A kid that is a number, a string or a missing object is passed over, and the walk goes on to
  // the next one. In the last case neither the root nor page 4 has a /Type: having /Kids makes the
  // one a node, and lacking it makes the other a page.
  const Case cases[] = {
      {"no /Pages", "<</Type /Catalog>>", "<<>>", {}},
      {"/Pages not a dictionary", kCatalog, "[3 0 R]", {}},
      {"a page as the root", kCatalog, "<</Type /Page>>", {2}},
      {"kids that are no dictionaries", kCatalog, "<</Type /Pages /Kids [7 (x) 3 0 R 9 0 R]>>",
       {3}},
      {"kids not an array", kCatalog, "<</Type /Pages /Kids 3 0 R>>", {}},
      {"kids that name themselves", kCatalog, "<</Type /Pages /Kids [2 0 R 3 0 R 2 0 R]>>", {3}},
      {"no type: kids make a node, none a page", kCatalog, "<</Kids [3 0 R 4 0 R]>>", {3, 4}},
  };
  for (const Case& c : cases) {
    Builder b;
    b.object(1, c.catalog);
    b.object(2, c.pages);
    b.object(3, "<</Type /Page>>");
    b.object(4, "<</Contents 5 0 R>>");
    b.table({1, 2, 3, 4}, "/Size 5 /Root 1 0 R");
    const std::optional<File> file = open(b.bytes);
    ASSERT_TRUE(file) << c.label;
    std::vector<std::uint32_t> refs;
    for (const auto& page : first_pages(*file, 10)) refs.push_back(page.ref.num);
    EXPECT_EQ(refs, c.expected) << c.label;
  }
}

TEST(PdfPages, NodesBelowTheDepthLimitAreSkipped) {
  Builder b;
  b.object(1, "<</Type /Catalog /Pages 100 0 R>>");
  // A chain of nodes, each with a page and the next node as kids.
  const std::uint32_t depth = extract::pdf::PAGE_TREE_MAX_DEPTH + 10;
  std::vector<std::uint32_t> nums{1};
  for (std::uint32_t i = 0; i < depth; ++i) {
    // Nodes are numbered from 100 and pages from 1000, which stay apart with fewer than 900 nodes.
    // The last node names a next one that does not exist.
    b.object(100 + i, "<</Type /Pages /Kids [" + std::to_string(1000 + i) + " 0 R " +
                          std::to_string(101 + i) + " 0 R]>>");
    b.object(1000 + i, "<</Type /Page>>");
    nums.push_back(100 + i);
    nums.push_back(1000 + i);
  }
  b.table(nums, "/Size 2000 /Root 1 0 R");
  const std::optional<File> file = open(b.bytes);
  ASSERT_TRUE(file);
  const std::vector<extract::pdf::Page> pages = first_pages(*file, 1000);
  // Each level holds one page and the root counts as the first level, so there are as many pages
  // as levels allowed. The ten levels beyond the limit add nothing.
  ASSERT_EQ(pages.size(), extract::pdf::PAGE_TREE_MAX_DEPTH);
  EXPECT_EQ(pages.front().ref.num, 1000u);
  EXPECT_EQ(pages.back().ref.num, 1000u + extract::pdf::PAGE_TREE_MAX_DEPTH - 1);
}

// ---- files from real writers ----

// Every string that a page's content shows or names, in order: the same in every variant of
// one document.
std::vector<std::string> content_strings(std::string_view content) {
  std::vector<std::string> out;
  // A std::function, since the lambda calls itself for arrays. Text operators such as TJ put their
  // strings in an array between spacing numbers, so strings have to be gathered from there too.
  // Dictionaries are not entered.
  std::function<void(const Object&)> collect = [&](const Object& object) {
    if (const std::string* s = object.string()) out.push_back(*s);
    if (const extract::pdf::Array* a = object.array()) {
      for (const Object& element : *a) collect(element);
    }
  };
  extract::pdf::Lexer lexer(content);
  for (auto token = lexer.next(); token.kind != extract::pdf::Token::Kind::end;
       token = lexer.next()) {
    collect(token.object);
  }
  return out;
}

std::vector<std::vector<std::string>> page_strings(const File& file) {
  std::vector<std::vector<std::string>> pages;
  for (const auto& page : first_pages(file, 10)) {
    // The strings alone would not show that a page lost its resources, so the font dictionary is
    // checked on the way.
    EXPECT_NE(page.resources.get("Font"), nullptr);
    pages.push_back(content_strings(page_contents(file, page)));
  }
  return pages;
}

// Keeps what stands before the last occurrence of the marker. If there is none, the check fails
// and the bytes come back whole.
std::string cut_before(const std::string& bytes, std::string_view marker) {
  const std::size_t at = bytes.rfind(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  return bytes.substr(0, at);
}

TEST(PdfFile, ReadsWhatRealWritersWrite) {
  const std::string office = read_fixture("file_office.pdf");
  const std::optional<File> reference = open(office);
  ASSERT_TRUE(reference);
  EXPECT_FALSE(reference->rebuilt());
  // What this file gives is the yardstick for the cases below, so it has to be read without
  // rebuilding. The checks on both pages make sure that later comparisons are not between empty
  // lists.
  const auto expected = page_strings(*reference);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_FALSE(expected[0].empty());
  EXPECT_FALSE(expected[1].empty());

  const std::string objstm = read_fixture("file_objstm.pdf");
  // The object stream's cross-reference stream, from its header on.
  const std::size_t xref_type = objstm.rfind("/Type /XRef");
  // Goes back from the /Type entry to the object's " 0 obj" and then to the start of that line.
  // Cutting here leaves nothing of the cross-reference stream, not even its number.
  const std::size_t xref_object = objstm.rfind('\n', objstm.rfind(" 0 obj", xref_type)) + 1;
  struct Case {
    std::string_view label;
    std::string bytes;
    bool rebuilt;
  };
  const Case cases[] = {
      {"object streams", objstm, false},
      {"indirect lengths", read_fixture("file_qdf.pdf"), false},
      {"linearized", read_fixture("file_linearized.pdf"), false},
      {"table cut off", cut_before(office, "xref"), true},
      {"startxref cut off: the root from the cross-reference stream",
       cut_before(objstm, "startxref"), true},
      {"cross-reference stream cut off: the catalog from an object stream",
       objstm.substr(0, xref_object), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<File> file = open(c.bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->rebuilt(), c.rebuilt);
    // The same strings in the same order on the same pages, whether the objects came from
    // cross-references or had to be found again.
    EXPECT_EQ(page_strings(*file), expected);
  }
}

}  // namespace
