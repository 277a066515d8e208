/*
 * Covers the two decisions between a clicked link and an opened document. read_open_link splits a
 * link into an action and a decoded path, or gives nothing when the link is malformed.
 * open_refusal then judges a path with the help of a manifest lookup passed in by the caller, and
 * answers with an empty string for yes or a message for no. The tests call them separately, and no
 * document is opened.
 */
#include "cli/open_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

using cli::LinkAction;

// A link is taken whole or not at all: one bad escape or an unknown action yields no request
// instead of a partly decoded path.
TEST(OpenLink, ReadsBothLinkFormsAndRefusesEverythingElse) {
  struct Case {
    std::string_view url;
    std::optional<LinkAction> action;
    std::string_view path;
  };
  // In the first case %5C becomes a backslash, %20 a blank, and the six bytes from %E8 to %99 the
  // two characters 资料. The result is checked as UTF-8 after decoding, which is why %FF%FE fails
  // although both escapes are well formed.
  const Case cases[] = {
      {"qingluan:open?p=D%3A%5C%E8%B5%84%E6%96%99%5Ca%20b.docx", LinkAction::open,
       "D:\\资料\\a b.docx"},
      {"qingluan:folder?p=D%3A%5Ca.pdf", LinkAction::folder, "D:\\a.pdf"},
      {"QINGLUAN:open?p=D%3A%5Ca.pdf", LinkAction::open, "D:\\a.pdf"},   // browsers may fold case
      {"qingluan:open?p=D:\\a+b.pdf", LinkAction::open, "D:\\a+b.pdf"},  // '+' is no blank here
      {"qingluan:open?p=", std::nullopt, ""},
      {"qingluan:open?p=D%3A%5Ca%2", std::nullopt, ""},         // an escape cut short
      {"qingluan:open?p=D%3A%5Ca%zz.pdf", std::nullopt, ""},    // not hexadecimal
      {"qingluan:open?p=D%3A%5C%FF%FE.pdf", std::nullopt, ""},  // not UTF-8
      {"qingluan:run?p=C%3A%5Cx.exe", std::nullopt, ""},
      {"qingluan:open?path=D%3A%5Ca.pdf", std::nullopt, ""},
      {"file:///D:/a.pdf", std::nullopt, ""},
      {"qingluan:open", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<cli::LinkRequest> got = cli::read_open_link(c.url);
    EXPECT_EQ(got.has_value(), c.action.has_value()) << c.url;
    // Both sides are tested so that a mismatch already reported above does not go on to read an
    // empty optional.
    if (got && c.action) {
      EXPECT_EQ(got->action, *c.action) << c.url;
      EXPECT_EQ(got->path, c.path) << c.url;
    }
  }
}

TEST(OpenLink, OpensOnlyRecordedDocumentsAtPlainPaths) {
  // The manifest of this machine, for these cases: it even names files that must never open,
  // since a damaged or planted manifest must not be enough to run a program.
  const std::set<std::string, std::less<>> recorded = {
      "D:\\资料\\报告.docx",       "d:\\资料\\PHOTO.JPG",
      "\\\\nas\\公文\\通知.pdf",   "C:\\Windows\\System32\\calc.exe",
      "D:\\资料\\启动.lnk",        "D:\\资料\\a.bat",
      "D:\\资料\\x.docx:evil.exe", "D:\\资料\\..\\..\\Windows\\win.ini.txt",
      "\\\\?\\C:\\资料\\a.docx",   "\\\\.\\pipe\\x.docx",
      "D:\\资料\\报告.docx.",      "D:\\资料\\报告.docx ",
      "D:/资料/报告.docx",         "资料\\报告.docx",
      "D:\\资料\\\\报告.docx",     "D:\\资料\\a\x01.docx",
      "D:\\资料\\a.docx\\",        "\\\\nas",
      "D:\\资料\\无后缀",          "D:\\资料\\a.HTA",
      "D:\\资料\\a.ps1",           "D:\\",
      "D:\\资料\\a?.docx"};
  // The set compares with std::less of void, so a string_view can be looked up without building a
  // string first.
  const auto in_manifest = [&](std::string_view path) { return recorded.count(path) != 0; };
  struct Case {
    std::string_view path;
    std::string_view refusal;  // the start of what the user is told; "" when it opens
  };
  // The messages also show which check speaks first. x.docx:evil.exe is recorded and ends in .exe,
  // yet it is refused for its path and not for its type. The paths with a zero byte or a stray
  // 0xFF are not recorded at all, and still get the path message. The zero byte case gives its
  // length, 3 + 6 + 2 + 1 + 5 = 17 bytes, because a plain literal would end at the zero.
  const Case cases[] = {
      {"D:\\资料\\报告.docx", ""},
      {"d:\\资料\\PHOTO.JPG", ""},
      {"\\\\nas\\公文\\通知.pdf", ""},
      {"D:\\资料\\未记录.docx", "本机的文件清单里没有"},
      {"D:\\资料\\报告.DOCX", "本机的文件清单里没有"},  // the manifest's own spelling only
      {"C:\\Windows\\System32\\calc.exe", "这种文件不从查询页打开"},
      {"D:\\资料\\启动.lnk", "这种文件不从查询页打开"},
      {"D:\\资料\\a.bat", "这种文件不从查询页打开"},
      {"D:\\资料\\a.HTA", "这种文件不从查询页打开"},
      {"D:\\资料\\a.ps1", "这种文件不从查询页打开"},
      {"D:\\资料\\无后缀", "这种文件不从查询页打开"},
      {"D:\\资料\\x.docx:evil.exe", "这不是一个本机文件的路径"},
      {"D:\\资料\\..\\..\\Windows\\win.ini.txt", "这不是一个本机文件的路径"},
      {"\\\\?\\C:\\资料\\a.docx", "这不是一个本机文件的路径"},
      {"\\\\.\\pipe\\x.docx", "这不是一个本机文件的路径"},
      {"D:\\资料\\报告.docx.", "这不是一个本机文件的路径"},
      {"D:\\资料\\报告.docx ", "这不是一个本机文件的路径"},
      {"D:/资料/报告.docx", "这不是一个本机文件的路径"},
      {"资料\\报告.docx", "这不是一个本机文件的路径"},
      {"D:\\资料\\\\报告.docx", "这不是一个本机文件的路径"},
      {"D:\\资料\\a\x01.docx", "这不是一个本机文件的路径"},
      {"D:\\资料\\a.docx\\", "这不是一个本机文件的路径"},
      {"D:\\资料\\a?.docx", "这不是一个本机文件的路径"},
      {"\\\\nas", "这不是一个本机文件的路径"},
      {"D:\\", "这不是一个本机文件的路径"},
      {std::string_view("D:\\资料\\a\0.docx", 17), "这不是一个本机文件的路径"},
      {"D:\\资料\\\xFF.docx", "这不是一个本机文件的路径"},
  };
  for (const Case& c : cases) {
    const std::string refusal = cli::open_refusal(c.path, in_manifest);
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "") << c.path;
    } else {
      // Only the start is compared, so the message may go on with details.
      EXPECT_TRUE(refusal.starts_with(c.refusal)) << c.path << " → " << refusal;
    }
  }
}

}  // namespace
