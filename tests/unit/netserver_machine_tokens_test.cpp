
/*
 * Runs sequences of claims against MachineTokens, which ties a machine to the token label of its
 * first upload and keeps the ties in a file. One test carries the bindings over to a second object
 * opened on the same path with a different list of labels; the other opens a damaged file and a
 * missing one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netserver/machine_tokens.h"
#include "platform/platform.h"

#include "error_of.h"
#include "temp_dir.h"

namespace {

using netserver::ClaimOutcome;
using netserver::MachineTokens;
using test_support::TempDir;
using test_support::text_of;

// One claim and its expected answer; bound_to is the label that held the machine before, and is
// empty for bound_now and matches.
struct Step {
  const char* machine;
  const char* label;
  ClaimOutcome expected;
  const char* bound_to;
};

// Steps must run in the listed order, since a claim can change what the next one for the same
// machine gets.
void claim_each(MachineTokens& bindings, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    const auto claim = bindings.claim(step.machine, step.label);
    EXPECT_EQ(claim.outcome, step.expected) << step.machine << " " << step.label;
    EXPECT_EQ(claim.bound_to, step.bound_to) << step.machine << " " << step.label;
  }
}

TEST(NetserverMachineTokens, AMachineTakesOnlyTheTokenOfItsFirstUpload) {
  TempDir dir("ql-bindings-");
  const std::string path = text_of(dir.path() / "machine_tokens.jsonl");
  const std::vector<Step> first_run = {
      {"教务处-PC", "教务处", ClaimOutcome::bound_now, ""},
      {"教务处-PC", "教务处", ClaimOutcome::matches, ""},
      {"教务处-PC", "财务", ClaimOutcome::other_token, "教务处"},
      {"财务-PC", "财务", ClaimOutcome::bound_now, ""},
      {"名字里有\"引号\"和\\", "财务", ClaimOutcome::bound_now, ""},
  };
  {
    // The block destroys this object before the path is opened again, so the second run knows the
    // bindings only from the file. The name with quotes and a backslash must therefore survive
    // being written and read back.
    MachineTokens bindings(path, {"教务处", "财务"});
    claim_each(bindings, first_run);
  }
  // After a restart whose settings dropped the token 财务: its machines go to the next token
  // that uploads them, and the others keep theirs.
  const std::vector<Step> second_run = {
      {"教务处-PC", "新密钥", ClaimOutcome::other_token, "教务处"},
      {"财务-PC", "新密钥", ClaimOutcome::rebound, "财务"},
      {"财务-PC", "新密钥", ClaimOutcome::matches, ""},
      {"名字里有\"引号\"和\\", "教务处", ClaimOutcome::rebound, "财务"},
  };
  // 财务 is missing from this list, so 财务-PC is rebound to 新密钥 and matches it on the next claim,
  // while 教务处-PC stays with 教务处, which is still listed.
  MachineTokens again(path, {"教务处", "新密钥"});
  claim_each(again, second_run);
}

TEST(NetserverMachineTokens, ADamagedFileIsNamedNotIgnored) {
  TempDir dir("ql-bindings-");
  const std::string path = text_of(dir.path() / "machine_tokens.jsonl");
  platform::write_file_atomic(path, "{\"machine\": \"a\", \"token\": \"t\"}\n{\"machine\": \"b\", \"tok");
  const std::string error = test_support::error_of([&] { MachineTokens bindings(path, {"t"}); });
  EXPECT_NE(error.find("第 2 行坏了"), std::string::npos) << error;
  // A missing file is no bindings yet.
  MachineTokens none(text_of(dir.path() / "missing.jsonl"), {"t"});
  EXPECT_EQ(none.claim("a", "t").outcome, ClaimOutcome::bound_now);
}

}  // namespace
