
/*
 * Checks how scan roots are spelled, thinned out and found, and how the program names its machine
 * and its own folder. normalize_drive turns a drive argument into a root, distinct_roots drops
 * roots held by others, and detect_roots lists drives. Expected values that depend on the system
 * are asked from the platform layer, so the same tables hold on each system.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/places.h"
#include "platform/file_names.h"
#include "platform/platform.h"
#include "scan/roots.h"

namespace {

namespace fs = std::filesystem;

TEST(NormalizeDrive, Table) {
  // White space outside the quotes is trimmed but a space inside them stays. A single letter gets
  // a colon and upper case, while a longer path keeps its case and has its trailing separators
  // replaced by one backslash: d:/data/ becomes d:/data\.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" \t\u3000", std::nullopt},  // ideographic space counts as whitespace
      {"\"\"", std::nullopt},
      {" \"\\\" ", std::nullopt},
      {"e", "E:\\"},
      {"中", "中:\\"},
      {"ß", "SS:\\"},  // the whole upper-case mapping
      {"1", "1\\"},    // a lone digit is not a letter
      {"d:", "D:\\"},
      {"1:", "1:\\"},
      {"C", "C:\\"},
      {"c", "C:\\"},
      {"C:", "C:\\"},
      {"c:", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"\"c:\\\"", "C:\\"},
      {"  \"C\"  ", "C:\\"},
      {"\" D:\\x\"", " D:\\x\\"},
      {"D:\\资料\\2024", "D:\\资料\\2024\\"},
      {"D:\\资料\\2024\\", "D:\\资料\\2024\\"},
      {"d:/data/", "d:/data\\"},
      {"\\\\server\\share\\\\", "\\\\server\\share\\"},
      {"ab", "ab\\"},
  };
  for (const auto& [arg, root] : cases) EXPECT_EQ(scan::normalize_drive(arg), root) << arg;
}

TEST(DistinctRoots, EachPlaceOnceWhereItFirstStood) {
  const bool ignore_case = platform::file_names_ignore_case();
  struct Case {
    std::vector<std::string> roots;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"D:\\", "E:\\"}, {"D:\\", "E:\\"}},
      {{"D:\\", "D:\\公文\\", "D:\\"}, {"D:\\"}},
      // The holder takes the place of the first root it holds.
      {{"E:\\", "D:\\公文\\", "D:\\a\\", "D:\\"}, {"E:\\", "D:\\"}},
      {{"D:/公文", "D:\\公文\\"}, {"D:/公文"}},
      // A name that only begins like another folder is no part of it.
      {{"D:\\公文\\", "D:\\公文2\\"}, {"D:\\公文\\", "D:\\公文2\\"}},
      {{"D:\\Docs\\", "d:\\docs\\"},
       ignore_case ? std::vector<std::string>{"D:\\Docs\\"}
                   : std::vector<std::string>{"D:\\Docs\\", "d:\\docs\\"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan::distinct_roots(c.roots), c.kept) << testing::PrintToString(c.roots);
  }
}

TEST(MachineName, HostNameOrFallback) {
  const std::string host = platform::host_name();
  EXPECT_EQ(base::get_machine_name(), host.empty() ? "unknown-pc" : host);
}

TEST(AppDir, HoldsTheRunningExecutable) {
  const std::string dir = base::app_dir();
  // The test program goes by one of these two names, depending on the system.
  EXPECT_TRUE(platform::exists(platform::join_path(dir, "unit_tests")) ||
              platform::exists(platform::join_path(dir, "unit_tests.exe")))
      << dir;
}

TEST(DetectRoots, EveryDriveLetterInOrder) {
  if (platform::native_separator() != '/') {
    GTEST_SKIP() << "real drives cannot be staged here";
  }
  // Drive roots are folders named "A:" … "Z:" of the working folder on this platform.
  const fs::path dir = fs::temp_directory_path() /
                       ("ql_drives_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path previous = fs::current_path();
  // The drive folders are looked up relative to the working folder, which belongs to the whole
  // process.
  fs::current_path(dir);
  const std::vector<std::string> none = scan::detect_roots();
  // Made out of order, so the sorted result cannot come from the order of creation.
  for (const char* drive : {"J:", "E:", "C:", "B:", "K:"}) fs::create_directory(drive);
  const std::vector<std::string> found = scan::detect_roots();
  // Leave the folder before removing it; later tests would otherwise inherit a working folder that
  // is gone.
  fs::current_path(previous);
  fs::remove_all(dir);

  EXPECT_TRUE(none.empty());
  EXPECT_EQ(found, (std::vector<std::string>{"B:\\", "C:\\", "E:\\", "J:\\", "K:\\"}));
}

}  // namespace
