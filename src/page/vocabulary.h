// The search vocabulary the page carries: synonym groups and the words a query drops.
#pragma once

#include <string>
#include <vector>

namespace offline {

// Words that mean the same to a searcher; a word may stand in more than one group.
const std::vector<std::vector<std::string>>& synonym_groups();
// Filler words of a spoken query, in ascending code-point order.
const std::vector<std::string>& stop_words();

}  // namespace offline
