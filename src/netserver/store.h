// The stored manifests: one file per machine in one folder, each replaced whole and atomically,
// with the record counts that the connection test and the upload replies report.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace netserver {

// The file a machine's manifest is kept in: "manifest-", the name with every character that
// could mean something to a file system (separators, dots, drive colons, control and wildcard
// characters, spaces) made "_", cut to 60 bytes at a character boundary, then "-" and 16 hex
// digits of the name's SHA-256, then ".jsonl". The digest keeps names apart that the readable
// part or a case-blind file system would merge; the readable part lets a person find a machine.
std::string manifest_file_name(std::string_view machine);

struct StoredMachine {
  std::string name;
  std::uint64_t rows = 0;
};

class Store {
 public:
  // Creates `folder` when missing; load() reads what it holds.
  Store(std::string folder, std::size_t max_line);

  // Reads the record counts of the manifests already in the folder, and removes the temporary
  // files of saves that a killed run left there. Files that fail the manifest check are left
  // alone and reported through `note`. Reading millions of records takes seconds, so the server
  // listens first and calls this after.
  void load(const std::function<void(const std::string&)>& note);

  // Replaces the machine's manifest with `bytes` (already checked: `rows` records) and returns
  // the records held for all machines afterwards. Uploads of different machines run at once;
  // two of the same machine take turns, the later one winning.
  std::uint64_t save(const std::string& machine, std::string_view bytes, std::uint64_t rows);

  std::vector<StoredMachine> machines() const;  // by name
  std::uint64_t total_rows() const;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::size_t max_line_;
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t> rows_;  // machine name -> records
  std::map<std::string, std::shared_ptr<std::mutex>> writing_;  // file name -> its writer's turn
};

}  // namespace netserver
