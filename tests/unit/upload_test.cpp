
/*
 * Checks, without a server, how upload requests are encoded and how the server's answers are
 * turned into JSON records and text for the user. Response objects are filled in by hand with
 * reply or failed and passed to read_post_reply and read_test_reply, whose results are compared as
 * compact JSON, so key order counts too. Request bodies carry a random boundary, which boundary_of
 * takes from the content type before the expected bytes are built. The tests share helper
 * functions but no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/upload.h"

namespace {

using client::ServerReply;
using platform::HttpFailure;
using platform::HttpOutcome;
using platform::HttpResponse;

// Builds an answer that did arrive, whatever its status; error and failure keep their defaults. No
// expected text in the tables repeats the reason given here.
HttpResponse reply(long status, std::string body, std::string reason = "") {
  HttpResponse r;
  r.outcome = HttpOutcome::reply;
  r.status = status;
  r.body = std::move(body);
  r.reason = std::move(reason);
  return r;
}

// Builds an exchange that gave no answer; status and body keep their defaults. With the outcome
// rejected, read_post_reply throws while read_test_reply returns a record.
HttpResponse failed(std::string error, HttpOutcome outcome = HttpOutcome::failed,
                    HttpFailure failure = HttpFailure::other) {
  HttpResponse r;
  r.outcome = outcome;
  r.error = std::move(error);
  r.failure = failure;
  return r;
}

// Uses EXPECT because the fatal ASSERT macros need a function returning void. A content type
// shorter than the prefix makes the last substr throw, which ends the test as a failure.
std::string boundary_of(const client::MultipartBody& body) {
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_EQ(body.content_type.substr(0, prefix.size()), prefix);
  return body.content_type.substr(prefix.size());
}

TEST(Multipart, FieldsThenFilesByteForByte) {
  // The length is given because the literal holds a zero byte. The line break with two dashes
  // looks like the start of a delimiter and FF is not UTF-8, so the content has to be copied by
  // length and unchanged.
  const std::string bytes("a\0\r\n--b\xff", 8);
  const client::MultipartBody body =
      client::_multipart({{"action", "chunk"}, {"token", "密 钥"}, {"index", "0"}},
                       {{"data", "part", bytes}, {"文件", "清单.jsonl", ""}});
  const std::string b = boundary_of(body);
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
  const client::MultipartBody body = client::_multipart({});
  EXPECT_EQ(body.body, "--" + boundary_of(body) + "--\r\n");
}

TEST(Multipart, BoundaryIsANewVersion4UuidEveryTime) {
  const std::vector<client::FormField> fields = {{"token", "k"}};
  const client::MultipartBody first = client::_multipart(fields);
  const client::MultipartBody second = client::_multipart(fields);
  const std::string a = boundary_of(first);
  const std::string b = boundary_of(second);
  // Fatal, because the fixed positions read below need all 43 characters: 11 of prefix and 32 hex
  // digits. Digit 12 of the UUID, counted from 0, is its version and digit 16 its variant, whose
  // top bits 10 allow 8, 9, a or b.
  ASSERT_EQ(a.size(), 11u + 32u);
  EXPECT_EQ(a.substr(0, 11), "----Quorrin");
  for (const char c : a.substr(11)) EXPECT_NE(std::string("0123456789abcdef").find(c), std::string::npos) << a;
  EXPECT_EQ(a[11 + 12], '4');                                        // version
  EXPECT_NE(std::string("89ab").find(a[11 + 16]), std::string::npos);  // variant
  EXPECT_NE(a, b);
  // The two bodies differ only in their boundary.
  std::string rewritten = second.body;
  // Both boundaries have the same length, so replacing one leaves the rest in place. The search
  // resumes at the same position and moves forward because the text just written is a, which
  // differs from b.
  for (std::size_t at = rewritten.find(b); at != std::string::npos; at = rewritten.find(b, at)) {
    rewritten.replace(at, b.size(), a);
  }
  EXPECT_EQ(rewritten, first.body);
}

// Encoding works on bytes, so 密 with its three UTF-8 bytes gives three escapes in upper-case hex.
// A space becomes a plus sign, which is why a real plus has to be written as %2B.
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
  for (const auto& c : cases) EXPECT_EQ(client::form_encode(c.in), c.out) << c.in;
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
  for (const auto& c : cases) EXPECT_EQ(client::drop_invalid_utf8(c.in), c.out) << c.in;
}

// The limit is in characters, not bytes: three from "中文abc" are 3 + 3 + 1 = 7 bytes. A limit past
// the end gives the whole text.
TEST(Utf8, FirstCharsCountsCodePoints) {
  EXPECT_EQ(client::first_chars("中文abc", 3), "中文a");
  EXPECT_EQ(client::first_chars("ab", 5), "ab");
  EXPECT_EQ(client::first_chars("中", 0), "");
}

// Numbers are true unless zero, and texts, arrays and objects unless empty, so [0] is true. A
// missing member or a reply that is not an object gives false without an exception.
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
  for (const auto& c : cases) {
    EXPECT_EQ(client::reply_ok(ServerReply::parse(c.json)), c.ok) << c.json;
  }
}

TEST(ReplyMessage, MsgWhenNonEmptyElseWholeReply) {
  EXPECT_EQ(client::reply_message(ServerReply::parse(R"({"ok":false,"msg":"密钥错误"})")),
            "密钥错误");
  EXPECT_EQ(client::reply_message(ServerReply::parse(R"({"ok":false,"msg":""})")),
            R"({"ok":false,"msg":""})");
  EXPECT_EQ(client::reply_message(ServerReply::parse(R"({"z":1,"ok":false})")),
            R"({"z":1,"ok":false})");
  EXPECT_EQ(client::reply_message(ServerReply::parse(R"({"msg":42})")), "42");
}

std::string dump(const ServerReply& r) { return r.dump(); }

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A 2xx body is cut after the first marker, loses invalid bytes and is parsed; if that fails, up
// to 300 characters of it are shown. With another status a body that is JSON is returned as it is,
// even ok true on 500; otherwise the status and up to 200 characters are shown, with the marker
// left in, as the 502 row has it.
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
    EXPECT_EQ(dump(client::read_post_reply(c.response)), c.expected) << c.response.body;
  }
}

TEST(PostReply, RejectedAddressIsAnError) {
  EXPECT_THROW(client::read_post_reply(failed("地址无效", HttpOutcome::rejected)),
               std::runtime_error);
}

TEST(ServerBase, WithASchemeAndNoTrailingSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://x.test/so/", "http://x.test/so"},
      {"https://x.test/so//", "https://x.test/so"},
      {"x.test/so", "http://x.test/so"},
      {"192.168.1.5:8800/so/", "http://192.168.1.5:8800/so"},
      {"", ""},
      {"/", ""},
  };
  for (const auto& [typed, stored] : cases) EXPECT_EQ(client::server_base(typed), stored) << typed;
}

// Unlike read_post_reply, this reader sets ok to false for an error status even when the body says
// true, and shows at most 200 characters of a body that is not JSON. Status 418 has no words of
// its own, so its number stands alone.
TEST(TestReply, ReadingTable) {
  const struct {
    HttpResponse response;
    std::string expected;
  } cases[] = {
      {reply(200, R"({"ok":true,"machines":[]})"), R"({"ok":true,"machines":[]})"},
      {reply(200, "noise@@KQJSON@@{\"ok\":true}"), R"({"ok":true})"},
      {reply(200, std::string(250, 'y')),
       R"({"ok":false,"msg":"返回的不是数据：)" + std::string(200, 'y') + "\"}"},
      // An error reply is a failure, whatever its body claims; its message is shown when it
      // has one, else its status in words.
      {reply(401, R"({"ok":true})", "Unauthorized"),
       R"({"ok":false,"msg":"连不上：服务器回答 401（没有权限：请核对上传密钥）"})"},
      {reply(403, R"({"ok":false,"msg":"上传密钥不对"})", "Forbidden"),
       R"({"ok":false,"msg":"上传密钥不对"})"},
      {reply(401, R"({"ok":true,"msg":"x"})", "Unauthorized"), R"({"ok":false,"msg":"x"})"},
      {reply(404, "<html>", "Not Found"),
       R"({"ok":false,"msg":"连不上：服务器回答 404（找不到这个地址：)"
       R"(请核对服务器地址，例如 http://域名/so）"})"},
      {reply(503, "", ""),
       R"({"ok":false,"msg":"连不上：服务器回答 503（服务器出错了，请稍后再试）"})"},
      {reply(418, "", "I'm a teapot"), R"({"ok":false,"msg":"连不上：服务器回答 418"})"},
      {failed("refused"), R"({"ok":false,"msg":"连不上：refused"})"},
      {failed("地址无效：x", HttpOutcome::rejected), R"({"ok":false,"msg":"连不上：地址无效：x"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(client::read_test_reply(c.response)), c.expected) << c.response.body;
  }
}

// ok goes in before msg because records are compared as dumped text, which keeps the order of
// insertion.
ServerReply failure_record(const std::string& msg) {
  ServerReply record = ServerReply::object();
  record["ok"] = false;
  record["msg"] = msg;
  return record;
}

std::string nested(const std::string& open, const std::string& close, int levels) {
  return repeat(open, levels) + repeat(close, levels);
}

// A reply `levels` deep: arrays nested under "msg".
std::string reply_nested(int levels) {
  // The outer object is a level of its own, hence one array fewer: 64 levels are the object and 63
  // arrays.
  return R"({"ok":true,"msg":)" + nested("[", "]", levels - 1) + "}";
}

// The limit is inclusive: 64 levels pass and 65 are refused. Brackets inside quoted text do not
// count, so the check has to follow quotes and escapes; in the row with the escaped backslash, 64
// arrays inside one object make 65.
TEST(ReplyDepth, DeepRepliesAreRefusedBeforeParsing) {
  const std::string test_deep = dump(failure_record("返回的数据嵌套太深（超过 64 层）"));
  const std::string post_deep = dump(failure_record("服务器返回的数据嵌套太深（超过 64 层）"));
  const std::string brackets_in_text = "{\"msg\":\"" + repeat("[{", 100) + "\"}";
  // An escaped quote does not end the text, so the brackets after it are still inside it.
  const std::string escaped_quote = R"({"msg":"\")" + repeat("[", 100) + "\"}";
  // An escaped backslash ends before the quote, so the nesting after it counts.
  const std::string escaped_backslash = R"({"a":"\\","b":)" + nested("[", "]", 64) + "}";
  const struct {
    std::string body;
    bool too_deep;
  } cases[] = {
      {reply_nested(64), false},
      {reply_nested(65), true},
      {nested("[", "]", 1000000), true},  // 2 MB: the reply that overflowed the stack
      {nested("{\"a\":", "}", 65), true},
      {nested("[", "]", 64), false},
      {repeat("[", 100000), true},  // never closed: refused all the same
      {brackets_in_text, false},
      {escaped_quote, false},
      {escaped_backslash, true},
      {"noise@@KQJSON@@" + nested("[", "]", 65), true},
  };
  for (const auto& c : cases) {
    const std::string head = c.body.substr(0, 40);
    const std::string test_reply = dump(client::read_test_reply(reply(200, c.body)));
    const std::string post_reply = dump(client::read_post_reply(reply(200, c.body)));
    EXPECT_EQ(test_reply == test_deep, c.too_deep) << head;
    EXPECT_EQ(post_reply == post_deep, c.too_deep) << head;
    // Parsing here is limited to accepted bodies, so the test does not itself parse the million
    // levels. Those bodies must come back unchanged from both readers.
    if (!c.too_deep) {
      EXPECT_EQ(test_reply, ServerReply::parse(c.body).dump()) << head;
      EXPECT_EQ(post_reply, test_reply) << head;
    }
  }
}

// With status 500 a body that nests too deep is handled like one that is not JSON: the answer is
// the status and the first 200 brackets, not the depth message.
TEST(ReplyDepth, DeepErrorReplyIsShownAsItsText) {
  const std::string body = nested("[", "]", 100000);
  EXPECT_EQ(dump(client::read_post_reply(reply(500, body))),
            dump(failure_record("HTTP 500：" + body.substr(0, 200))));
}

// Both readers wrap the same explanation in their own words. too_large leaves the client's text
// out and other passes it on with nothing added; the remaining kinds put it in brackets after a
// plain phrase.
TEST(ConnectionProblem, EveryKindInPlainWordsWithTheClientsText) {
  const struct {
    HttpFailure failure;
    std::string error;
    std::string explained;  // what follows "连不上："
  } cases[] = {
      {HttpFailure::name_not_found, "Could not resolve host: x.invalid",
       "找不到服务器地址（Could not resolve host: x.invalid）"},
      {HttpFailure::cannot_connect, "WinHttpSendRequest 错误 12029",
       "该地址上没有服务器应答（WinHttpSendRequest 错误 12029）"},
      {HttpFailure::timed_out, "Operation timed out after 20001 milliseconds",
       "服务器没有及时回应（Operation timed out after 20001 milliseconds）"},
      {HttpFailure::untrusted_certificate, "SSL certificate problem: self-signed certificate",
       "服务器证书未通过验证（SSL certificate problem: self-signed certificate）"},
      {HttpFailure::tls_failed, "WinHttpSendRequest 错误 12157",
       "无法建立安全连接（WinHttpSendRequest 错误 12157）"},
      {HttpFailure::connection_cut, "Empty reply from server",
       "连接中途断开（Empty reply from server）"},
      {HttpFailure::too_large, "Failure writing output to destination",
       "服务器的回复超过 8 MB，已停止接收"},
      {HttpFailure::other, "Unsupported protocol", "Unsupported protocol"},
  };
  for (const auto& c : cases) {
    const HttpResponse response = failed(c.error, HttpOutcome::failed, c.failure);
    EXPECT_EQ(dump(client::read_test_reply(response)),
              dump(failure_record("连不上：" + c.explained)));
    EXPECT_EQ(dump(client::read_post_reply(response)),
              dump(failure_record("连不上服务器（" + c.explained + "）")));
  }
}

// Each control character becomes one space and runs are not merged, so CR LF gives two. The cut
// counts characters: 299 x and two line breaks are 301, which leaves the x's, one space and an
// ellipsis on top of the 300.
TEST(ShownText, ControlCharactersBecomeSpacesAndLongTextIsCut) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"密钥过期", "密钥过期"},
      // Window title, clear screen, and a forged line of its own.
      {"\x1b]0;pwned\x07\x1b[2J\r\n  上传成功：1 条", " ]0;pwned  [2J    上传成功：1 条"},
      {std::string("a\0b\tc\x7f" "d", 7), "a b c d"},
      {"\xc2\x80x\xc2\x9b" "2J\xc2\x9f", " x 2J "},      // C1, CSI among them
      {"\xc2\xa0\xe2\x80\xa8", "\xc2\xa0\xe2\x80\xa8"},  // no-break space and U+2028 are text
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {std::string(300, 'x'), std::string(300, 'x')},
      {std::string(301, 'x'), std::string(300, 'x') + "…"},
      {repeat("中", 301), repeat("中", 300) + "…"},
      {std::string(299, 'x') + "\n\n", std::string(299, 'x') + " …"},
  };
  for (const auto& c : cases) EXPECT_EQ(client::shown_text(c.in), c.out) << c.in;
}

TEST(ShownText, EveryReplyTextIsShownSafely) {
  const struct {
    std::string json;
    std::string shown;
  } cases[] = {
      {R"({"ok":false,"msg":"坏\u001b[2J\r\n上传成功"})", "坏 [2J  上传成功"},
      {R"({"ok":false,"msg":")" + repeat("错", 400) + "\"}", repeat("错", 300) + "…"},
      // Shown whole: the JSON writer escapes C0 itself, but writes DEL and C1 raw.
      {R"({"ok":false,"x":"\u009b2J\u007f"})", R"({"ok":false,"x":" 2J "})"},
      {R"({"ok":false,"x":"\u001b"})", R"({"ok":false,"x":"\u001b"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::reply_message(ServerReply::parse(c.json)), c.shown) << c.json;
  }
  // A reply that is a plain JSON string is shown without its quotes; the array in the next check
  // is shown as JSON text.
  EXPECT_EQ(client::reply_text(ServerReply::parse(R"("名\u0085字")")), "名 字");
  EXPECT_EQ(client::reply_text(ServerReply::parse(R"([1,"\u009b"])")), R"([1," "])");
}

TEST(Uuid, Version4Hex) {
  const std::string a = client::new_uuid_hex();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a[12], '4');
  EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);
  EXPECT_NE(a, client::new_uuid_hex());
}

// The path must not exist on the machine that runs the test. The callback does nothing, so the
// exception is the whole result checked.
TEST(Upload, UnreadableManifestFailsBeforeAnyRequest) {
  // Port 9 on an address that is never reached: the missing file must stop the call first.
  EXPECT_THROW(client::upload_manifest("http://127.0.0.1:9", "k", "/no/such/manifest.jsonl",
                                     [](const std::string&) {}),
               std::runtime_error);
}

}  // namespace
