/*
 * Binds each machine name to the label of one token and keeps the pairs in a file with one JSON
 * object per line. The constructor loads the file into a map, claim() decides by that map under
 * the mutex, and save() writes the whole map out again after a change.
 */
#include "netserver/machine_tokens.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "formats/manifest.h"
#include "platform/platform.h"

namespace netserver {

MachineTokens::MachineTokens(std::string path, std::vector<std::string> labels)
    : path_(std::move(path)), labels_(std::move(labels)) {
  const std::optional<std::string> text = platform::read_file(path_);
  if (!text) return;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text->size()) {
    // Without a final newline find() gives npos, which min() turns into the text's size; start
    // then passes the end and the loop stops.
    const std::size_t end = std::min(text->find('\n', start), text->size());
    const std::string_view line = std::string_view(*text).substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.empty() || line == "\r") continue;
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!entry.is_object() || !entry.contains("machine") || !entry["machine"].is_string() ||
        !entry.contains("token") || !entry["token"].is_string()) {
      throw std::runtime_error(path_ + " 第 " + std::to_string(number) +
                               " 行坏了：删掉这一行（那台电脑下次上传时重新绑定密钥），或换回备份");
    }
    // A machine listed twice keeps the label of its later line.
    bound_[entry["machine"].get<std::string>()] = entry["token"].get<std::string>();
  }
}

// Takes no lock itself: claim() calls it with the mutex held.
void MachineTokens::save() const {
  std::string text;
  for (const auto& [machine, label] : bound_) {
    text += "{\"machine\": ";
    manifest::append_json_string(text, machine);
    text += ", \"token\": ";
    manifest::append_json_string(text, label);
    text += "}\n";
  }
  platform::write_file_atomic(path_, text);
}

Claim MachineTokens::claim(const std::string& machine, const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = bound_.find(machine);
  Claim out;
  if (it != bound_.end()) {
    if (it->second == label) return out;
    out.bound_to = it->second;
    // A binding holds while its label is still configured: with labels a and b, b is refused a
    // machine bound to a, but takes it over once a is gone from the list.
    if (std::find(labels_.begin(), labels_.end(), it->second) != labels_.end()) {
      out.outcome = ClaimOutcome::other_token;
      return out;
    }
    out.outcome = ClaimOutcome::rebound;
  } else {
    out.outcome = ClaimOutcome::bound_now;
  }
  // Copied now, because the assignment below overwrites the value `it` points to.
  const std::optional<std::string> before =
      it != bound_.end() ? std::optional<std::string>(it->second) : std::nullopt;
  bound_[machine] = label;
  try {
    save();
  } catch (...) {
    // Not on the disk, so not bound: the next upload tries again.
    if (before) {
      bound_[machine] = *before;
    } else {
      bound_.erase(machine);
    }
    throw;
  }
  return out;
}

}  // namespace netserver
