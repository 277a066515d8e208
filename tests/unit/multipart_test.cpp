
/*
 * Checks the form parser from two sides: bodies built by the client's own writer must parse back
 * unchanged, and hand-written bodies must give the expected error kind. Malformed input and input
 * over a limit are told apart, and a field's value is held to a far smaller limit than a file's.
 * The boundary is also tested alone, as it is taken from the content type before a body can be
 * split.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/upload.h"
#include "formats/multipart.h"

namespace {

using namespace std::string_literals;

using multipart::Form;
using multipart::FormError;
using multipart::parse_form;

// Its boundary is the `XyZ` that the hand-written bodies below use in their delimiters; change one
// and the others must follow.
const std::string CTYPE = "multipart/form-data; boundary=XyZ";

// Bodies as the client writes them parse back to exactly its fields and file bytes, including
// file bytes that hold CR LF, dashes and a false delimiter.
TEST(Multipart, ReadsWhatTheClientWrites) {
  // The `s` suffix keeps the NUL and the `tail` after it; without it the literal would stop at the
  // NUL and the test would lose its hardest bytes.
  const std::string bytes = "line one\r\n--not-the-boundary\r\n\r\n--\0tail"s;
  const client::MultipartBody body = client::_multipart(
      {{"action", "chunk"}, {"token", "密钥 Q7"}, {"upload", "0123"}, {"index", "2"}},
      {{"data", "part", bytes}});
  const Form form = parse_form(body.content_type, body.body);
  ASSERT_EQ(form.error, FormError::none) << form.problem;
  // Four fields and then one file. This must be an ASSERT, since the lines below index up to
  // parts[4].
  ASSERT_EQ(form.parts.size(), 5u);
  EXPECT_EQ(form.parts[0].name, "action");
  EXPECT_EQ(form.parts[0].value, "chunk");
  EXPECT_EQ(form.parts[1].value, "密钥 Q7");
  // A field has no file name at all, which is how a caller tells it from a file part.
  EXPECT_FALSE(form.parts[3].file_name.has_value());
  EXPECT_EQ(form.parts[4].name, "data");
  EXPECT_EQ(form.parts[4].file_name, "part");
  EXPECT_EQ(form.parts[4].value, bytes);
  // `find` gives a null pointer for a name that is not in the form, so callers must check it
  // before reading the value.
  EXPECT_EQ(form.find("index")->value, "2");
  EXPECT_EQ(form.find("missing"), nullptr);
}

TEST(Multipart, EmptyFileAndEmptyField) {
  const client::MultipartBody body = client::_multipart({{"token", ""}}, {{"file", "m.jsonl", ""}});
  const Form form = parse_form(body.content_type, body.body);
  ASSERT_EQ(form.error, FormError::none) << form.problem;
  ASSERT_EQ(form.parts.size(), 2u);
  EXPECT_EQ(form.parts[0].value, "");
  EXPECT_EQ(form.parts[1].value, "");
  // The file name is kept even when the file holds no bytes, so an empty file is still a file and
  // not an empty field.
  EXPECT_EQ(form.parts[1].file_name, "m.jsonl");
}

TEST(Multipart, ContentTypes) {
  struct Case {
    std::string content_type;
    std::optional<std::string> boundary;
  };
  // The type is matched without regard to case, and a quoted boundary may hold a semicolon and a
  // space. An empty boundary counts as none, and so does one of 71 characters, as RFC 2046 allows
  // at most 70.
  const std::vector<Case> cases = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;boundary=\"a;b c\"", "a;b c"},
      {"multipart/form-data; charset=utf-8; boundary=q", "q"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'x'), std::nullopt},
      {"application/x-www-form-urlencoded; boundary=abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(multipart::form_boundary(c.content_type), c.boundary) << c.content_type;
  }
}

TEST(Multipart, BrokenBodiesAreRefused) {
  // Ends with CR LF so that a delimiter can be joined straight on. Alone it is a complete part in
  // a body that never closes, which must be refused.
  const std::string ok_part = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n";
  struct Case {
    const char* what;
    std::string body;
    FormError error;
  };
  const std::vector<Case> cases = {
      {"well formed", ok_part + "--XyZ--\r\n", FormError::none},
      {"preamble is skipped", "noise\r\n" + ok_part + "--XyZ--", FormError::none},
      {"no delimiter at all", "just text", FormError::malformed},
      {"no closing delimiter", ok_part, FormError::malformed},
      {"part without a blank line",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\nv\r\n--XyZ--", FormError::malformed},
      {"part without a disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\nv\r\n--XyZ--",
       FormError::malformed},
      {"disposition without a name", "--XyZ\r\nContent-Disposition: form-data\r\n\r\nv\r\n--XyZ--",
       FormError::malformed},
      {"not form-data", "--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--XyZ--",
       FormError::malformed},
      {"garbage after a delimiter", "--XyZ!!\r\n", FormError::malformed},
      {"field over its limit",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + std::string(4097, 'v') +
           "\r\n--XyZ--",
       FormError::too_large},
      {"header line over its limit",
       "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(1100, 'n') +
           "\"\r\n\r\nv\r\n--XyZ--",
       FormError::too_large},
  };
  // `what` names the failing row; the bodies themselves would be too long to read in a message.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_form(CTYPE, c.body).error, c.error) << c.what;
  }
  // A file part may be far larger than a field.
  const std::string big = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n" +
                          std::string(100000, 'v') + "\r\n--XyZ--\r\n";
  // 100000 bytes pass here although 4097 were too many above; the difference is the `filename` in
  // the part's header.
  EXPECT_EQ(parse_form(CTYPE, big).error, FormError::none);
}

TEST(Multipart, TooManyParts) {
  std::string body;
  for (int i = 0; i < 17; ++i) body += "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n";
  body += "--XyZ--\r\n";
  EXPECT_EQ(parse_form(CTYPE, body).error, FormError::too_large);
  multipart::FormLimits limits;
  // The same 17 parts pass once the limit is 17, so the limit is inclusive and the refusal above
  // came from the count alone.
  limits.max_parts = 17;
  EXPECT_EQ(parse_form(CTYPE, body, limits).error, FormError::none);
}

}  // namespace
