// Which token each machine uploads with. A machine is bound to the token of its first accepted
// upload, and from then on only that token may replace its manifest, so that one token holder
// cannot overwrite the machines of another. The bindings live in one file of the data folder,
// rewritten whole on every new binding; deleting a line frees that machine.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace netserver {

inline constexpr const char* MACHINE_TOKENS_NAME = "machine_tokens.jsonl";

enum class ClaimOutcome {
  matches,     // bound to this token already
  bound_now,   // a machine new to the bindings, now bound to this token
  rebound,     // bound to a token the settings no longer hold, now bound to this one
  other_token, // bound to another token that still exists: refused
};

struct Claim {
  ClaimOutcome outcome = ClaimOutcome::matches;
  std::string bound_to;  // the token label the machine was bound to before (rebound, other_token)
};

class MachineTokens {
 public:
  // Reads the bindings from `path` (none when the file is missing). `labels` are the token
  // labels of the settings. Throws std::runtime_error naming the line of a damaged file.
  MachineTokens(std::string path, std::vector<std::string> labels);

  // Whether `label` may upload `machine`, binding it when it is free. A new binding is on the
  // disk before this returns; throws std::runtime_error when it cannot be written.
  Claim claim(const std::string& machine, const std::string& label);

 private:
  void save() const;

  std::string path_;
  std::vector<std::string> labels_;
  std::mutex mutex_;
  std::map<std::string, std::string> bound_;  // machine -> token label
};

}  // namespace netserver
