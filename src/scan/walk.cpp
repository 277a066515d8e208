/*
 * Turns a list of root folders into a stream of wanted files, one per call of next(), using an
 * explicit stack instead of recursion. Each call resumes in the current listing, then pops a
 * pending folder, and starts another root only when both are used up. Entering a folder replaces
 * the listing, the path prefix and the flag for recording files together, and the file and
 * exclusion tests that follow read that shared state.
 */
#include "scan/walk.h"

#include <algorithm>
#include <utility>

#include "base/interrupt.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "platform/file_names.h"
#include "scan/folder_places.h"
#include "scan/recorded_files.h"

namespace scan {
namespace {

std::string windows_form(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// Both sides of a name comparison must go through this, or an excluded name in another case would
// be missed where the platform ignores case.
std::string name_for_compare(std::string_view name) {
  return platform::file_names_ignore_case() ? unicode::lower(name) : std::string(name);
}

}  // namespace

std::string_view file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // For "..txt" the last dot is at 1 and the first other character at 2, so there is no extension;
  // for "a." they are at 1 and 0, which leaves ".". A name of dots alone finds npos and is refused
  // too.
  if (name.find_first_not_of('.') >= dot) return {};
  return name.substr(dot);
}

FileWalk::FileWalk(std::vector<std::string> roots, LogFn log,
                   const std::vector<std::string>& excluded)
    : roots_(std::move(roots)), log_(std::move(log)) {
  for (const std::string& path : excluded) {
    std::string_view trimmed = path;
    // Without the trim, "D:\out\" would give an empty last component, which no entry name could
    // match; trimmed, it gives "out".
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) {
      trimmed.remove_suffix(1);
    }
    const std::size_t cut = trimmed.find_last_of("\\/");
    excluded_.push_back({name_for_compare(trimmed.substr(cut == std::string_view::npos ? 0 : cut + 1)),
                         base::same_file_key(path)});
  }
}

// Only an entry whose name matches pays for the path comparison.
bool FileWalk::is_excluded(std::string_view name) const {
  if (excluded_.empty()) return false;
  const std::string compared = name_for_compare(name);
  for (const Excluded& entry : excluded_) {
    // Relies on prefix_ already being that of the folder whose entries are being tested.
    if (entry.name == compared && base::same_file_key(prefix_ + std::string(name)) == entry.key) {
      return true;
    }
  }
  return false;
}

bool FileWalk::next(WalkItem& item) {
  for (;;) {
    while (position_ < listing_.size()) {
      platform::DirEntry& entry = listing_[position_++];
      if (take_file(entry, item)) {
        base::check_interrupt();
        return true;
      }
    }
    if (!pending_.empty()) {
      // Moved out before the pop because enter_folder pushes onto pending_, which could invalidate
      // a reference into it.
      Pending folder = std::move(pending_.back());
      pending_.pop_back();
      enter_folder(folder);
      continue;
    }
    if (!start_next_root()) return false;
  }
}

bool FileWalk::start_next_root() {
  while (next_root_ < roots_.size()) {
    const std::string& root = roots_[next_root_++];
    if (!platform::is_directory(root)) {
      if (log_) log_("[跳过] 目录不存在: " + root);
      continue;
    }
    if (log_) log_("[扫描] " + root + " ...");
    pending_.push_back({root, place_of_root(root)});
    return true;
  }
  return false;
}

void FileWalk::enter_folder(const Pending& folder) {
  base::check_interrupt();
  listing_.clear();
  position_ = 0;
  if (!platform::list_dir(folder.path, listing_)) {
    // A folder that fails part-way gives nothing at all, rather than a partial listing that
    // would look complete.
    listing_.clear();
    ++unlisted_folders_;
    return;
  }
  // Set before the loop below, since is_excluded builds full paths from it.
  prefix_ = windows_form(folder.path);
  records_files_ = records_files(folder.place);
  if (prefix_.empty() || prefix_.back() != '\\') prefix_ += '\\';

  // Pushed in reverse so that the first subfolder of the listing is the next one visited.
  const std::size_t first_new = pending_.size();
  for (const platform::DirEntry& entry : listing_) {
    if (entry.kind != platform::EntryKind::directory) continue;
    const std::optional<FolderPlace> place = place_of_subfolder(folder.place, entry.name);
    if (place && !is_excluded(entry.name)) pending_.push_back({prefix_ + entry.name, *place});
  }
  // Only the new tail is reversed: subfolders A, B, C end as C, B, A with A at the back, while
  // folders pushed earlier stay beneath them and wait.
  std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(first_new), pending_.end());
}

bool FileWalk::take_file(platform::DirEntry& entry, WalkItem& item) {
  if (entry.kind != platform::EntryKind::file && entry.kind != platform::EntryKind::file_link) {
    return false;
  }
  if (!records_files_ || is_office_lock_file(entry.name)) return false;
  // The extension test comes before any status call, so unwanted files cost nothing more than
  // their listing entry.
  const std::string_view ext = file_extension(entry.name);
  if (ext.empty()) return false;
  std::string lower_ext = unicode::lower(ext);
  if (!is_user_ext(lower_ext)) return false;
  if (is_excluded(entry.name)) return false;

  std::string path = prefix_ + entry.name;
  platform::FileStatus status = entry.status;
  if (entry.kind == platform::EntryKind::file_link) {
    std::optional<platform::FileStatus> target = platform::file_status(path);
    // A dangling link, or one to a pipe or device, whose reading could wait for ever.
    if (!target || !target->regular) return false;
    status = *target;
  }
  // Tested after a link is resolved, so the target's size counts; a file of exactly the limit is
  // kept.
  if (status.size > MAX_SINGLE_FILE) return false;

  // Filled only once every test has passed, so a refused entry leaves the caller's item untouched.
  item.path = std::move(path);
  item.ext = std::move(lower_ext);
  item.status = status;
  return true;
}

FileWalk iter_user_files(const std::vector<std::string>& roots, FileWalk::LogFn log,
                         const std::vector<std::string>& excluded) {
  return FileWalk(roots, std::move(log), excluded);
}

}  // namespace scan
