// The setup wizard: a four-step console dialogue (scan range, categories, inbox, server) that
// fills the run's settings and writes set.ini once, at the very end, so that a dialogue
// cancelled at any question leaves the file as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/settings.h"

namespace cli {

// Asks every question, changes roots, cats, inbox, open_links, server and token of `cfg` in
// place and saves it, and registers or removes the page's links as open_links says. A cancelled question throws base::Interrupted before anything is written.
void do_setup(Settings& cfg);

// Whether an answer to a yes-or-no question ("scan now?") is yes: y, yes, 是 or 1, in any
// letter case.
bool is_yes(std::string_view answer);

// ---- pieces of the dialogue, plain functions so the tests can reach them ----

// One answer to the scan-range question, read against the numbered drives.
struct RangeAnswer {
  bool accepted = false;             // false: the question is asked again
  std::vector<std::string> roots;    // the selection in the order typed, duplicates kept
  std::vector<std::string> missing;  // parts, as typed, that name no drive and no folder
};
// `is_folder` tells whether a root (as normalize_drive gives it) exists as a folder.
RangeAnswer read_range_answer(std::string_view answer, const std::vector<std::string>& drives,
                              const std::function<bool(const std::string&)>& is_folder);

// Whether a category answer asks for a deletion: it begins with "del" in any letter case.
bool is_deletion(std::string_view answer);
// The category a deletion answer names, counted from 1: all decimal digits of the answer, of
// any script, read as one number. Nothing when that is not between 1 and `count`.
std::optional<std::size_t> deletion_number(std::string_view answer, std::size_t count);

using CategoryList = std::vector<std::pair<std::string, std::string>>;
// Sets `name` to `keywords`. A listed name equal to it after lower-casing is overwritten in its
// place (the set.ini reader folds key case, so two such names could not both be kept); any
// other name goes last.
void put_category(CategoryList& cats, const std::string& name, const std::string& keywords);

}  // namespace cli
