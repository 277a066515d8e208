// The category table that tags each file in the page, and its built-in defaults.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace offline {

struct Category {
  std::string name;
  std::vector<std::string> keywords;  // never empty
};

// Custom categories as the settings hold them: name -> keyword text, in order.
using CustomCats = std::vector<std::pair<std::string, std::string>>;

// The fifteen built-in categories, in the order that decides between them.
const std::vector<Category>& default_cats();
// Their names in the same order (the setup wizard shows them).
std::vector<std::string> default_cat_names();

// The built-in table with the custom categories merged in: a known name gets the new keywords
// in its place, a new name goes to the front. Entries whose text holds no keyword are ignored.
std::vector<Category> load_cats(const CustomCats& custom);

// A keyword text split at "|", "｜", ",", "，", ";", "；" and white space, empty pieces dropped.
std::vector<std::string> split_keywords(std::string_view text);

}  // namespace offline
