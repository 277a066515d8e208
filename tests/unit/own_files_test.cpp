
/*
 * Checks that the name given to a machine's manifest and the test that recognises such names
 * agree, with and without regard to case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/own_files.h"

namespace {

TEST(OwnFiles, ManifestNamesAndTheirPattern) {
  EXPECT_EQ(own_files::manifest_name("教务处-PC"), "manifest-教务处-PC.jsonl");
  struct Case {
    std::string name;
    bool exact, ignoring_case;
  };
  // An empty machine name still matches, but the hyphen and the full ending are required, so a
  // temporary name with a suffix is not taken for a manifest.
  const std::vector<Case> cases = {
      {"manifest-A.jsonl", true, true},
      {"manifest-.jsonl", true, true},
      {"Manifest-A.JSONL", false, true},
      {"manifest-A.jsonl.tmp123", false, false},
      {"manifest-A.json", false, false},
      {"manifest.jsonl", false, false},
      {"xmanifest-A.jsonl", false, false},
      {"manifest-jsonl", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(own_files::is_manifest_name(c.name, false), c.exact) << c.name;
    EXPECT_EQ(own_files::is_manifest_name(c.name, true), c.ignoring_case) << c.name;
  }
}

}  // namespace
