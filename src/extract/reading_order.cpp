/*
 * Sorts indices by top, then cuts them into lines and sorts each by left; both sorts are stable,
 * so ties keep input order.
 */
#include "extract/reading_order.h"

#include <algorithm>
#include <numeric>

namespace extract {

std::vector<std::size_t> reading_order(const std::vector<PlacedBox>& boxes) {
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return boxes[a].top < boxes[b].top; });
  for (auto line = order.begin(); line != order.end();) {
    const PlacedBox& first = boxes[*line];
    // With first at top 100, height 40, a box of height 20 joins down to top 110; a zero height
    // needs equal tops.
    const auto shares_line = [&](const PlacedBox& box) {
      const double height = std::min(std::max(0.0, first.height), std::max(0.0, box.height));
      return box.top <= first.top + height / 2;
    };
    auto end = line + 1;
    while (end != order.end() && shares_line(boxes[*end])) ++end;
    std::stable_sort(line, end,
                     [&](std::size_t a, std::size_t b) { return boxes[a].left < boxes[b].left; });
    line = end;
  }
  return order;
}

}  // namespace extract
