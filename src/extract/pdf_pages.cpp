/*
 * Walks the page tree depth first with an explicit stack of frames and collects pages in document
 * order, stopping at the requested count. Each node starts from a copy of its parent's inherited
 * entries and overlays its own, and a leaf turns the result into a page. Content streams are
 * decoded separately, when the caller asks for a page's contents.
 */
#include "extract/pdf_pages.h"

#include <cmath>
#include <unordered_set>
#include <utility>

namespace extract::pdf {
namespace {

// What a page takes from its ancestors when it does not say itself.
struct Inherited {
  Object resources;
  Object media_box;
  Object rotate;
};

void inherit(const Dict& node, Inherited& inherited) {
  // An entry replaces the ancestor's whole value, without merging, and stays unresolved until a
  // page is made. A malformed MediaBox on a page therefore hides a good one above it.
  if (const Object* value = node.get("Resources")) inherited.resources = *value;
  if (const Object* value = node.get("MediaBox")) inherited.media_box = *value;
  if (const Object* value = node.get("Rotate")) inherited.rotate = *value;
}

// All four numbers must resolve and be finite, or there is no box. The corners keep the order they
// were written in.
std::optional<std::array<double, 4>> rectangle(const File& file, const Object& value) {
  const Object resolved = file.resolve(value);
  const Array* numbers = resolved.array();
  if (numbers == nullptr || numbers->size() != 4) return std::nullopt;
  std::array<double, 4> box{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> n = file.resolve((*numbers)[i]).number();
    if (!n || !std::isfinite(*n)) return std::nullopt;
    box[i] = *n;
  }
  return box;
}

Page make_page(const File& file, Ref ref, Dict dict, const Inherited& inherited) {
  Page page;
  page.ref = ref;
  page.dict = std::move(dict);
  const Object resources = file.resolve(inherited.resources);
  if (const Dict* resolved = resources.dict()) page.resources = *resolved;
  page.media_box = rectangle(file, inherited.media_box);
  // The double remainder brings negative angles into range: -90 gives -90 + 360 = 270, and 450
  // gives 90.
  if (const std::optional<std::int64_t> rotate = file.resolve(inherited.rotate).integer()) {
    // Only multiples of 90 are meaningful; anything else is read as no rotation.
    if (*rotate % 90 == 0) page.rotate = static_cast<int>((*rotate % 360 + 360) % 360);
  }
  return page;
}

struct Frame {
  Array kids;
  std::size_t next = 0;
  Inherited inherited;
};

}  // namespace

std::vector<Page> first_pages(const File& file, std::size_t max_pages) {
  std::vector<Page> pages;
  const Object* root_entry = file.trailer().get("Root");
  if (root_entry == nullptr || max_pages == 0) return pages;
  const Object catalog = file.resolve(*root_entry);
  const Object* tree = catalog.dict() ? catalog.dict()->get("Pages") : nullptr;
  if (tree == nullptr) return pages;

  std::unordered_set<std::uint32_t> visited;
  std::vector<Frame> stack;
  // The root goes in as the only kid of a first frame, so it gets the same loop check and
  // inheritance as other nodes.
  stack.push_back({Array{*tree}, 0, {}});
  while (!stack.empty() && pages.size() < max_pages) {
    // This reference dangles once a frame is pushed or popped, so it must not be used after
    // either.
    Frame& frame = stack.back();
    if (frame.next == frame.kids.size()) {
      stack.pop_back();
      continue;
    }
    const Object kid = std::move(frame.kids[frame.next++]);
    Ref ref;
    if (const Ref* r = kid.ref()) {
      if (!visited.insert(r->num).second) continue;  // a loop, or a node listed twice
      ref = *r;
    }
    Object node = file.resolve(kid);
    Dict* dict = std::get_if<Dict>(&node.value);
    if (dict == nullptr) continue;
    Inherited inherited = frame.inherited;
    inherit(*dict, inherited);
    const Object* type = dict->get("Type");
    const bool is_page = type && type->name() && *type->name() == "Page";
    Object kids = dict->get("Kids") ? file.resolve(*dict->get("Kids")) : Object{};
    if (!is_page && kids.array()) {
      // The stack holds a frame for each node above the kids, and one for the root's entry.
      if (stack.size() <= PAGE_TREE_MAX_DEPTH) {
        stack.push_back({std::move(*std::get_if<Array>(&kids.value)), 0, std::move(inherited)});
      }
      continue;
    }
    // A Pages node without a Kids array yields nothing, while a dictionary with a missing or
    // unknown Type still counts as a page.
    if (!is_page && type && type->name() && *type->name() == "Pages") continue;
    pages.push_back(make_page(file, ref, std::move(*dict), inherited));
  }
  return pages;
}

std::string page_contents(const File& file, const Page& page) {
  std::string out;
  const Object* contents = page.dict.get("Contents");
  if (contents == nullptr) return out;
  const Object resolved = file.resolve(*contents);
  const Array* parts = resolved.array();
  const Array single = parts ? Array{} : Array{resolved};
  bool first = true;
  for (const Object& part : parts ? *parts : single) {
    const std::optional<std::string> data = file.stream_data(part);
    if (!data) continue;
    // The newline keeps the last token of one part from fusing with the first of the next.
    if (!first) out.push_back('\n');
    out.append(*data);
    first = false;
  }
  return out;
}

}  // namespace extract::pdf
