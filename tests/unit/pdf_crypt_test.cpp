
/*
 * Tests key derivation and decryption of encrypted PDFs against values recorded from qpdf. Values
 * reads the text file of one fixture, and its params() builds the EncryptionParams that
 * open_with_empty_password turns into a key and two methods. The decrypt tests take the recorded
 * key rather than a derived one, so a fault in key derivation does not show up there as well.
 * Refusal tests load good parameters afresh for each case, alter them and expect no key. The last
 * tests make their own data, so that padding, lengths and key sizes can be chosen byte by byte.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extract/pdf_crypt.h"
#include "platform/crypto.h"

namespace {

using extract::pdf::CryptMethod;
using extract::pdf::decrypt;
using extract::pdf::EncryptionParams;
using extract::pdf::FileKey;
using extract::pdf::open_with_empty_password;

const std::string kFixtures = std::string(QL_FIXTURES) + "/pdf/";

// Two digits make one byte, so "0a1f" gives 0x0A 0x1F. An odd last digit is dropped and an empty
// text gives an empty string; a pair that does not begin with a number makes stoi throw.
std::string unhex(std::string_view digits) {
  std::string out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Lower case matters: results are compared as text with the digits in the fixture files. Reading
// each byte as unsigned char keeps values from 0x80 up from becoming a negative index.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// What qpdf read in crypt_NAME.pdf, one "name value" a line (see tools/make_encrypted_pdfs.py);
// "-" stands for a value the file does not have.
class Values {
 public:
  explicit Values(const std::string& name) {
    std::ifstream in(kFixtures + "crypt_" + name + ".txt");
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t space = line.find(' ');
      // Only the first space splits the line, so a value such as "12 0" keeps its own space. A
      // line without a space is ignored, and a name that comes twice keeps its last value.
      if (space != std::string::npos) values_[line.substr(0, space)] = line.substr(space + 1);
    }
    EXPECT_FALSE(values_.empty()) << "no values for " << name;
  }

  // A name that is missing fails the test but still returns an empty string, so the caller runs
  // on. A "-" gives the same empty string without a failure.
  std::string text(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) {
      ADD_FAILURE() << "no " << key;
      return {};
    }
    return found->second == "-" ? "" : found->second;
  }
  std::string bytes(const std::string& key) const { return unhex(text(key)); }
  // An absent value becomes 0, as /Length does when the file has none. stoi throws beyond the
  // range of int, so a /P with its top bit set has to be written as a negative number.
  int number(const std::string& key) const {
    const std::string value = text(key);
    return value.empty() ? 0 : std::stoi(value);
  }
  // The object number and generation written as "N G".
  std::pair<std::uint32_t, std::uint16_t> object(const std::string& key) const {
    // "12 0" splits at index 2 into object 12, generation 0. An empty value makes stoul throw, so
    // the name has to be present.
    const std::string value = text(key);
    const std::size_t space = value.find(' ');
    return {static_cast<std::uint32_t>(std::stoul(value.substr(0, space))),
            static_cast<std::uint16_t>(std::stoul(value.substr(space + 1)))};
  }

  EncryptionParams params() const {
    EncryptionParams params;
    params.filter = text("Filter");
    params.version = number("V");
    params.revision = number("R");
    params.length_bits = number("Length");
    params.owner = bytes("O");
    params.user = bytes("U");
    params.owner_key = bytes("OE");
    params.user_key = bytes("UE");
    params.perms = bytes("Perms");
    params.permissions = number("P");
    // Anything but the exact word "true" counts as false, "-" included, so the fixture has to
    // spell the flag out even where the PDF leaves it at its default.
    params.encrypt_metadata = text("EncryptMetadata") == "true";
    params.string_method = text("StrF");
    params.stream_method = text("StmF");
    params.file_id = bytes("ID");
    return params;
  }

 private:
  std::map<std::string, std::string> values_;
};

// uncompress needs room for the whole result in advance. `size` goes in as the room available and
// comes back as the bytes written; a result larger than expected_size gives a status other than
// Z_OK and fails the test.
std::string inflate(const std::string& compressed, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  uLongf size = static_cast<uLongf>(out.size());
  const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                                reinterpret_cast<const Bytef*>(compressed.data()),
                                static_cast<uLong>(compressed.size()));
  EXPECT_EQ(status, Z_OK);
  out.resize(size);
  return out;
}

// One file per way a file opening with the empty password can be encrypted.
struct Variant {
  const char* name;
  int revision;
  // Strings and streams are kept apart because a file's crypt filters can name a different method
  // for each.
  CryptMethod strings;
  CryptMethod streams;
};

// The name selects crypt_NAME.txt and also labels failures. Revision 4 appears with both RC4 and
// AES-128, so the revision alone does not decide the method. The two AES-128 files differ in the
// metadata flag, which enters the key.
const Variant kVariants[] = {
    {"rc4_40", 2, CryptMethod::rc4, CryptMethod::rc4},
    {"rc4_128", 3, CryptMethod::rc4, CryptMethod::rc4},
    {"rc4_128_v4", 4, CryptMethod::rc4, CryptMethod::rc4},
    {"aes_128", 4, CryptMethod::aes_128, CryptMethod::aes_128},
    {"aes_128_clear_metadata", 4, CryptMethod::aes_128, CryptMethod::aes_128},
    {"aes_256_r5", 5, CryptMethod::aes_256, CryptMethod::aes_256},
    {"aes_256", 6, CryptMethod::aes_256, CryptMethod::aes_256},
};

TEST(PdfCryptOpen, EmptyPasswordGivesTheKeyQpdfDerives) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const Values values(v.name);
    const EncryptionParams params = values.params();
    ASSERT_EQ(params.revision, v.revision);
    const std::optional<FileKey> key = open_with_empty_password(params);
    ASSERT_TRUE(key);
    EXPECT_EQ(hex(key->key), values.text("key"));
    EXPECT_EQ(key->strings, v.strings);
    EXPECT_EQ(key->streams, v.streams);
  }
}

// The final AES-256 form runs its hash for as many rounds as the data decides; fresh salts send it
// through different counts, and through the stopping test at different rounds.
TEST(PdfCryptOpen, Revision6KeysOfFreshSalts) {
  // Only /U and /UE are replaced per line; everything else stays as the aes_256 fixture has it.
  // Those two carry the salts and the wrapped key, so each line leads to its own hash run.
  EncryptionParams params = Values("aes_256").params();
  std::ifstream in(kFixtures + "crypt_aes_256_keys.txt");
  std::string user, user_key, key;
  int line = 0;
  // Each line holds three hex fields parted by white space. Reading stops at the first incomplete
  // group.
  while (in >> user >> user_key >> key) {
    SCOPED_TRACE(++line);
    params.user = unhex(user);
    params.user_key = unhex(user_key);
    const std::optional<FileKey> opened = open_with_empty_password(params);
    ASSERT_TRUE(opened);
    EXPECT_EQ(hex(opened->key), key);
  }
  // Without this check a missing or empty key file would let the test pass without comparing
  // anything.
  EXPECT_GT(line, 0) << "no keys read";
}

TEST(PdfCryptDecrypt, StreamsAndStringsComeOutAsQpdfReadsThem) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const Values values(v.name);
    const std::string key = values.bytes("key");

    // RC4 and AES-128 mix the object number and generation into the key for each object, so the
    // pair has to be the one under which the data was stored. AES-256 uses the file key as it is.
    const auto [stream_object, stream_generation] = values.object("stream");
    const std::string stream = decrypt(key, v.streams, stream_object, stream_generation,
                                       values.bytes("stream_stored"));
    EXPECT_EQ(hex(stream), values.text("stream_decrypted"));
    const std::string decoded = values.bytes("stream_decoded");
    // Streams are compressed before they are encrypted, so the decrypted bytes are still zlib
    // data. Inflating them shows that they are usable, and the recorded decoded size tells how
    // much room that takes.
    EXPECT_EQ(inflate(stream, decoded.size()), decoded);

    const auto [string_object, string_generation] = values.object("string");
    EXPECT_EQ(hex(decrypt(key, v.strings, string_object, string_generation,
                          values.bytes("string_stored"))),
              values.text("string_decrypted"));
  }
}

using Change = std::function<void(EncryptionParams&)>;

struct Refused {
  const char* label;
  const char* fixture;
  Change change;
};

// The parameters are read again for each case, so a change made by one cannot leak into the next.
// The label goes into the trace, since the failing line is the same for all of them.
void expect_refused(const std::vector<Refused>& cases) {
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.label);
    EncryptionParams params = Values(c.fixture).params();
    c.change(params);
    EXPECT_FALSE(open_with_empty_password(params));
  }
}

TEST(PdfCryptOpen, OnlyTheEmptyPasswordOpens) {
  // Leaves the parameters alone: the two files that use it have a real user password and must be
  // refused just as they were written.
  const Change as_made = [](EncryptionParams&) {};
  // One flipped bit is enough in each changed case, because the derived key or hash no longer
  // agrees with /U. For revision 6, byte 32 of /U is the first byte of the validation salt, right
  // after the 32-byte hash.
  std::vector<Refused> cases = {
      {"user password, RC4 128", "user_rc4_128", as_made},
      {"user password, AES-256", "user_aes_256", as_made},
      // The key depends on these, so a file whose values were changed no longer opens.
      {"/O changed, revision 2", "rc4_40", [](EncryptionParams& p) { p.owner[5] ^= 1; }},
      {"/P changed, revision 3", "rc4_128", [](EncryptionParams& p) { p.permissions ^= 4; }},
      {"/ID changed, revision 4", "aes_128", [](EncryptionParams& p) { p.file_id[0] ^= 1; }},
      {"metadata flag changed", "aes_128_clear_metadata",
       [](EncryptionParams& p) { p.encrypt_metadata = true; }},
      {"validation salt changed, revision 6", "aes_256",
       [](EncryptionParams& p) { p.user[32] ^= 1; }},
  };
  for (const Variant& v : kVariants) {
    // Byte 0 lies in the part of /U that is compared in every revision, even in 3 and 4, where
    // only the first 16 bytes count.
    cases.push_back({v.name, v.name, [](EncryptionParams& p) { p.user[0] ^= 1; }});
  }
  expect_refused(cases);
}

TEST(PdfCryptOpen, UnusableParamsGiveNothing) {
  // Lengths are tried just below what is needed, such as 31 for 32 bytes and 47 for 48. A /Length
  // of 44 bits is five and a half bytes, and 16 is what a writer counting in bytes would put for
  // 128 bits. A /Length of 0 is read as 40 bits, so the 128-bit file no longer matches its /U.
  expect_refused({
      {"another handler", "aes_128", [](EncryptionParams& p) { p.filter = "Adobe.PubSec"; }},
      {"no handler", "aes_128", [](EncryptionParams& p) { p.filter.clear(); }},
      {"version 0", "rc4_40", [](EncryptionParams& p) { p.version = 0; }},
      {"version 6", "aes_256", [](EncryptionParams& p) { p.version = 6; }},
      {"revision 1", "rc4_40", [](EncryptionParams& p) { p.revision = 1; }},
      {"revision 7", "aes_256", [](EncryptionParams& p) { p.revision = 7; }},
      {"/O of 31 bytes", "rc4_128", [](EncryptionParams& p) { p.owner.resize(31); }},
      {"/U of 31 bytes, revision 2", "rc4_40", [](EncryptionParams& p) { p.user.resize(31); }},
      {"/U of 16 bytes, revision 3", "rc4_128", [](EncryptionParams& p) { p.user.resize(16); }},
      {"/U of 47 bytes, revision 6", "aes_256", [](EncryptionParams& p) { p.user.resize(47); }},
      {"/U of 32 bytes, revision 5", "aes_256_r5",
       [](EncryptionParams& p) { p.user.resize(32); }},
      {"/UE of 31 bytes", "aes_256", [](EncryptionParams& p) { p.user_key.resize(31); }},
      {"empty /UE", "aes_256_r5", [](EncryptionParams& p) { p.user_key.clear(); }},
      {"/Length not whole bytes", "rc4_128", [](EncryptionParams& p) { p.length_bits = 44; }},
      {"/Length in bytes", "rc4_128", [](EncryptionParams& p) { p.length_bits = 16; }},
      {"/Length over 128 for RC4", "rc4_128", [](EncryptionParams& p) { p.length_bits = 256; }},
      {"/Length absent means 40 bits", "rc4_128", [](EncryptionParams& p) { p.length_bits = 0; }},
      {"unknown string method", "aes_128",
       [](EncryptionParams& p) { p.string_method = "AESV4"; }},
      {"unknown stream method", "rc4_128_v4",
       [](EncryptionParams& p) { p.stream_method = "RC5"; }},
      // Revision 2 ignores the version for its key, so its 40-bit key opens /U here.
      {"AES-128 with a 40-bit key", "rc4_40",
       [](EncryptionParams& p) {
         // Version 4 makes the methods come from the filter names. The key then opens /U but has 5
         // bytes, while AESV2 needs 16, so the refusal has to come from the key size.
         p.version = 4;
         p.string_method = p.stream_method = "AESV2";
       }},
      {"AES-256 with a 128-bit key", "aes_128",
       [](EncryptionParams& p) { p.stream_method = "AESV3"; }},
      {"nothing at all", "rc4_40", [](EncryptionParams& p) { p = EncryptionParams{}; }},
  });
}

TEST(PdfCryptOpen, CryptFilterMethodsAreTakenByName) {
  struct Case {
    const char* strings;
    const char* streams;
    CryptMethod string_method;
    CryptMethod stream_method;
  };
  const Case cases[] = {
      {"AESV2", "AESV2", CryptMethod::aes_128, CryptMethod::aes_128},
      {"V2", "AESV2", CryptMethod::rc4, CryptMethod::aes_128},
      {"Identity", "AESV2", CryptMethod::identity, CryptMethod::aes_128},
      {"AESV2", "None", CryptMethod::aes_128, CryptMethod::identity},
      {"", "", CryptMethod::identity, CryptMethod::identity},
  };
  // The method names do not enter the key, so this one file opens under each pair below. Its
  // 16-byte key also fits AESV2.
  const EncryptionParams made = Values("aes_128").params();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.strings) + " / " + c.streams);
    EncryptionParams params = made;
    params.string_method = c.strings;
    params.stream_method = c.streams;
    const std::optional<FileKey> key = open_with_empty_password(params);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->strings, c.string_method);
    EXPECT_EQ(key->streams, c.stream_method);
  }
}

// AES-256 data made here, so that each case can end in exactly the bytes it needs.
TEST(PdfCryptDecrypt, DamagedAesDataDecryptsWhatItCan) {
  const std::string key(32, '\x5A');
  const std::string iv = "0123456789abcdef";
  // PDF data carries its IV in front of the blocks. No padding is added here, so `plain` has to
  // fill whole 16-byte blocks and bring whatever padding the case wants.
  const auto encrypted = [&](const std::string& plain) {
    return iv + platform::aes_cbc_encrypt(key, iv, plain);
  };
  const std::string text = "期末会议";  // 12 bytes of UTF-8
  const std::string block = "教务处通知：";  // 18 bytes of UTF-8
  struct Case {
    const char* label;
    std::string data;
    std::string expected;
  };
  // A valid pad is removed: 12 bytes of text and four of 0x04 give back 12. A pad that is not
  // valid stays in the result instead of failing it. With stray bytes the data is 16 + 16 + 3
  // long; the three are dropped, but the padding before them is kept. At 31 bytes there is an IV
  // and 15 bytes, no whole block, so nothing comes out.
  const Case cases[] = {
      {"padded", encrypted(text + std::string(4, '\x04')), text},
      {"a whole block of padding",
       encrypted(block.substr(0, 16) + std::string(16, '\x10')), block.substr(0, 16)},
      {"pad of one", encrypted(block.substr(0, 15) + "\x01"), block.substr(0, 15)},
      {"pad byte zero", encrypted(block.substr(0, 15) + '\0'), block.substr(0, 15) + '\0'},
      // Seventeen bytes of 17 look like padding, but no pad is longer than a block.
      {"pad byte over 16", encrypted(text + std::string(20, '\x11')),
       text + std::string(20, '\x11')},
      {"pad bytes disagree", encrypted(text + "\x04\x03\x04\x04"), text + "\x04\x03\x04\x04"},
      {"stray bytes after the blocks", encrypted(text + std::string(4, '\x04')) + "\x01\x02\x03",
       text + std::string(4, '\x04')},
      {"the IV alone", iv, ""},
      {"part of an IV", iv.substr(0, 10), ""},
      {"the IV and part of a block", encrypted(text + std::string(4, '\x04')).substr(0, 31), ""},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(hex(decrypt(key, CryptMethod::aes_256, 7, 0, c.data)), hex(c.expected));
  }
}

TEST(PdfCryptDecrypt, EdgesOfEachMethod) {
  // The length is given because the first byte is zero and would otherwise end the string: 1 + 1 +
  // 6 bytes of UTF-8 + 1 makes 9.
  const std::string data("\x00\x01通知\xFF", 9);
  struct Case {
    const char* label;
    std::string key;
    CryptMethod method;
    std::string data;
    std::string expected;
  };
  // Identity does not look at the key, so even an empty one will do. The 48 bytes are an IV and
  // two whole blocks, which leaves the key size as the only reason for the empty results.
  const Case cases[] = {
      {"identity keeps the bytes", "", CryptMethod::identity, data, data},
      {"identity of nothing", std::string(16, 'k'), CryptMethod::identity, "", ""},
      {"RC4 of nothing", std::string(5, 'k'), CryptMethod::rc4, "", ""},
      {"AES-128 of nothing", std::string(16, 'k'), CryptMethod::aes_128, "", ""},
      {"AES-128 with a 40-bit key", std::string(5, 'k'), CryptMethod::aes_128,
       std::string(48, 'd'), ""},
      {"AES-256 with a 128-bit key", std::string(16, 'k'), CryptMethod::aes_256,
       std::string(48, 'd'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(hex(decrypt(c.key, c.method, 12, 3, c.data)), hex(c.expected));
  }
}

}  // namespace
