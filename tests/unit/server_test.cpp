/*
 * Checks how requests are encoded and how replies are read, with no server behind the tests. The
 * multipart tests compare whole bodies byte for byte, after boundary_of has taken the random
 * boundary out of the content type. The reply tests pass hand-built HttpResponse values to the two
 * readers and compare the results as compact JSON, so key order and exact message text count. The
 * last test starts an upload that has to stop at its missing file.
 */
#include "core/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::ServerReply;
using platform::HttpOutcome;
using platform::HttpResponse;

HttpResponse reply(long status, std::string body, std::string reason = "") {
  HttpResponse r;
  r.outcome = HttpOutcome::reply;
  r.status = status;
  r.body = std::move(body);
  r.reason = std::move(reason);
  return r;
}

HttpResponse failed(std::string error, HttpOutcome outcome = HttpOutcome::failed) {
  HttpResponse r;
  r.outcome = outcome;
  r.error = std::move(error);
  return r;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A wrong prefix is
// therefore reported and the test goes on with whatever follows the first 30 characters.
std::string boundary_of(const core::MultipartBody& body) {
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_EQ(body.content_type.substr(0, prefix.size()), prefix);
  return body.content_type.substr(prefix.size());
}

TEST(Multipart, FieldsThenFilesByteForByte) {
  // The length 8 is given because the data holds a zero byte: built from the literal alone, the
  // string would end after "a". The line break followed by two dashes resembles a delimiter and
  // must still pass unchanged.
  const std::string bytes("a\0\r\n--b\xff", 8);
  const core::MultipartBody body =
      core::_multipart({{"action", "chunk"}, {"token", "密 钥"}, {"index", "0"}},
                       {{"data", "part", bytes}, {"文件", "清单.jsonl", ""}});
  const std::string b = boundary_of(body);
  // Each delimiter is two dashes plus the boundary, and the last one ends in two more dashes. The
  // file without content still gets its headers, the blank line and the closing CR LF, hence three
  // CR LF in a row.
  const std::string expected =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nchunk\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n密 钥\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"index\"\r\n\r\n0\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"data\"; filename=\"part\"\r\n" +
      "Content-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"文件\"; filename=\"清单.jsonl\"\r\n" +
      "Content-Type: application/octet-stream\r\n\r\n\r\n" +
      "--" + b + "--\r\n";
  EXPECT_EQ(body.body, expected);
}

TEST(Multipart, EmptyBodyIsOnlyTheClosingDelimiter) {
  const core::MultipartBody body = core::_multipart({});
  EXPECT_EQ(body.body, "--" + boundary_of(body) + "--\r\n");
}

TEST(Multipart, BoundaryIsANewVersion4UuidEveryTime) {
  const std::vector<core::FormField> fields = {{"token", "k"}};
  const core::MultipartBody first = core::_multipart(fields);
  const core::MultipartBody second = core::_multipart(fields);
  const std::string a = boundary_of(first);
  const std::string b = boundary_of(second);
  ASSERT_EQ(a.size(), 11u + 32u);
  EXPECT_EQ(a.substr(0, 11), "----Quorrin");
  for (const char c : a.substr(11)) EXPECT_NE(std::string("0123456789abcdef").find(c), std::string::npos) << a;
  EXPECT_EQ(a[11 + 12], '4');                                        // version
  EXPECT_NE(std::string("89ab").find(a[11 + 16]), std::string::npos);  // variant
  EXPECT_NE(a, b);
  // The two bodies differ only in their boundary.
  std::string rewritten = second.body;
  // Both boundaries have the same length, so after a replacement the text at this position is a,
  // no longer b, and searching again from the same place moves on.
  for (std::size_t at = rewritten.find(b); at != std::string::npos; at = rewritten.find(b, at)) {
    rewritten.replace(at, b.size(), a);
  }
  EXPECT_EQ(rewritten, first.body);
}

// A space becomes a plus sign, so a real plus has to become %2B to stay distinct. Escaping works
// on bytes, not characters: 密 is three bytes in UTF-8 and gives %E5%AF%86, and a byte that is not
// valid UTF-8 is escaped too.
TEST(FormEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09_.-~", "AZaz09_.-~"},
      {"a b", "a+b"},
      {"密钥", "%E5%AF%86%E9%92%A5"},
      {"+/&=?#%", "%2B%2F%26%3D%3F%23%25"},
      {std::string("\x00\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::form_encode(c.in), c.out) << c.in;
}

TEST(Utf8, InvalidBytesAreDroppedAndTheRestKept) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"中文", "中文"},
      {"a\xffz", "az"},
      {"\xe4\xb8z", "z"},                           // a sequence cut short
      {"\xe4\xb8\xe4\xb8\xad", "中"},               // cut short, then a whole one
      {"\xc0\x80", ""},                              // overlong
      {"\xed\xa0\x80x", "x"},                        // surrogate
      {"\xf4\x90\x80\x80", ""},                      // above U+10FFFF
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},      // a 4-byte character
      {"\x80\x80", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(core::drop_invalid_utf8(c.in), c.out) << c.in;
}

// The limit counts characters, not bytes: three characters of 中文abc are seven bytes.
TEST(Utf8, FirstCharsCountsCodePoints) {
  EXPECT_EQ(core::first_chars("中文abc", 3), "中文a");
  EXPECT_EQ(core::first_chars("ab", 5), "ab");
  EXPECT_EQ(core::first_chars("中", 0), "");
}

// Truth depends on the value, not the type: non-zero numbers and non-empty strings, arrays and
// objects count as true, so [0] passes and 0.0 does not. A reply that is not an object gives false
// without an exception.
TEST(ReplyOk, TruthOfTheOkMember) {
  const struct {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"ok":true})", true},       {R"({"ok":1})", true},       {R"({"ok":"yes"})", true},
      {R"({"ok":[0]})", true},        {R"({"ok":{"a":1}})", true}, {R"({"ok":0.5})", true},
      {R"({"ok":false})", false},     {R"({"ok":null})", false},   {R"({"ok":0})", false},
      {R"({"ok":0.0})", false},       {R"({"ok":""})", false},     {R"({"ok":[]})", false},
      {R"({"ok":{}})", false},        {R"({"msg":"x"})", false},   {R"([{"ok":true}])", false},
      {R"("ok")", false},
  };
  for (const auto& c : cases) EXPECT_EQ(core::reply_ok(ServerReply::parse(c.json)), c.ok) << c.json;
}

// When the whole reply is shown, its keys keep the order received: z stays before ok. A msg that
// is not a string is shown as JSON text.
TEST(ReplyMessage, MsgWhenNonEmptyElseWholeReply) {
  EXPECT_EQ(core::reply_message(ServerReply::parse(R"({"ok":false,"msg":"密钥错误"})")), "密钥错误");
  EXPECT_EQ(core::reply_message(ServerReply::parse(R"({"ok":false,"msg":""})")),
            R"({"ok":false,"msg":""})");
  EXPECT_EQ(core::reply_message(ServerReply::parse(R"({"z":1,"ok":false})")), R"({"z":1,"ok":false})");
  EXPECT_EQ(core::reply_message(ServerReply::parse(R"({"msg":42})")), "42");
}

std::string dump(const ServerReply& r) { return r.dump(); }

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// For 200 and 201, invalid UTF-8 is dropped and the text after the first marker is parsed; failing
// that, the message quotes up to 300 characters, not bytes. For the other statuses valid JSON is
// returned as it stands, but no marker is looked for, so the 502 case is quoted whole. Quotes
// there end after 200 characters.
TEST(PostReply, ReadingTable) {
  const std::string long_text(350, 'x');
  const std::string html = "<html>" + std::string(300, 'h') + "</html>";
  const struct {
    HttpResponse response;
    std::string expected;  // the reply as compact JSON
  } cases[] = {
      {reply(200, R"({"ok":true,"n":1})"), R"({"ok":true,"n":1})"},
      {reply(201, " \r\n{\"ok\":1}\n"), R"({"ok":1})"},
      {reply(200, "Warning: x\n@@KQJSON@@{\"ok\":true}"), R"({"ok":true})"},
      // Only the first marker cuts; the second one makes the rest invalid.
      {reply(200, "a@@KQJSON@@{\"ok\":true}@@KQJSON@@{}"),
       R"({"ok":false,"msg":"服务器返回的不是数据：{\"ok\":true}@@KQJSON@@{}"})"},
      {reply(200, "@@KQJSON@@{\"msg\":\"@@KQJSON@@\"}"), R"({"msg":"@@KQJSON@@"})"},
      {reply(200, "{\"ok\":true,\"msg\":\"a\xff\"}"), R"({"ok":true,"msg":"a"})"},
      {reply(200, long_text),
       R"({"ok":false,"msg":"服务器返回的不是数据：)" + std::string(300, 'x') + "\"}"},
      {reply(200, std::string(301, '\xe4')), R"({"ok":false,"msg":"服务器返回的不是数据："})"},
      {reply(200, repeat("中", 310)),
       R"({"ok":false,"msg":"服务器返回的不是数据：)" + repeat("中", 300) + "\"}"},
      {reply(403, R"({"ok":false,"msg":"密钥错误"})"), R"({"ok":false,"msg":"密钥错误"})"},
      {reply(500, R"({"ok":true})"), R"({"ok":true})"},
      {reply(500, html), R"({"ok":false,"msg":"HTTP 500：)" + html.substr(0, 200) + "\"}"},
      {reply(404, ""), R"({"ok":false,"msg":"HTTP 404："})"},
      {reply(502, "@@KQJSON@@{\"ok\":false}"),
       R"({"ok":false,"msg":"HTTP 502：@@KQJSON@@{\"ok\":false}"})"},
      {reply(302, "moved"), R"({"ok":false,"msg":"HTTP 302：moved"})"},
      {failed("Empty reply from server"),
       R"({"ok":false,"msg":"连不上服务器（Empty reply from server）"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(core::read_post_reply(c.response)), c.expected) << c.response.body;
  }
}

TEST(PostReply, RejectedAddressIsAnError) {
  EXPECT_THROW(core::read_post_reply(failed("地址无效", HttpOutcome::rejected)),
               std::runtime_error);
}

// Differs from read_post_reply: text that is not JSON is quoted up to 200 characters, an error
// status yields its code and reason, and a rejected address becomes a reply with ok false instead
// of an exception.
TEST(TestReply, ReadingTable) {
  const struct {
    HttpResponse response;
    std::string expected;
  } cases[] = {
      {reply(200, R"({"ok":true,"machines":[]})"), R"({"ok":true,"machines":[]})"},
      {reply(200, "noise@@KQJSON@@{\"ok\":true}"), R"({"ok":true})"},
      {reply(200, std::string(250, 'y')),
       R"({"ok":false,"msg":"返回的不是数据：)" + std::string(200, 'y') + "\"}"},
      // The body of an error reply is not read, even when it is JSON.
      {reply(401, R"({"ok":true})", "Unauthorized"),
       R"({"ok":false,"msg":"连不上：HTTP Error 401: Unauthorized"})"},
      {reply(503, "", ""), R"({"ok":false,"msg":"连不上：HTTP Error 503"})"},
      {failed("refused"), R"({"ok":false,"msg":"连不上：refused"})"},
      {failed("地址无效：x", HttpOutcome::rejected), R"({"ok":false,"msg":"连不上：地址无效：x"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(core::read_test_reply(c.response)), c.expected) << c.response.body;
  }
}

// The digits come without dashes, which puts the version at index 12 and the variant at index 16.
TEST(Uuid, Version4Hex) {
  const std::string a = core::new_uuid_hex();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a[12], '4');
  EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);
  EXPECT_NE(a, core::new_uuid_hex());
}

TEST(Upload, UnreadableManifestFailsBeforeAnyRequest) {
  // Port 9 on an address that is never reached: the missing file must stop the call first.
  EXPECT_THROW(core::upload_manifest("http://127.0.0.1:9", "k", "/no/such/manifest.jsonl",
                                     [](const std::string&) {}),
               std::runtime_error);
}

}  // namespace
