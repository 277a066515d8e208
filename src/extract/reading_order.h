// The order in which a reader takes the boxes placed on a page or a slide: line by line from
// the top, left to right within a line. A box whose top lies within half a height of the top of
// a line's first box shares its line, so that boxes set side by side by hand, a little out of
// line, still read left to right; the height is the smaller of the two, so that a tall frame
// drawn around others takes none of them into its line.
#pragma once

#include <cstddef>
#include <vector>

namespace extract {

struct PlacedBox {
  double top = 0;
  double left = 0;
  double height = 0;  // a negative height counts as none
};

// The indices of `boxes` in reading order; boxes at the same place keep their order.
std::vector<std::size_t> reading_order(const std::vector<PlacedBox>& boxes);

}  // namespace extract
