/*
 * Turns Word, PowerPoint and Excel packages into a snippet of their text. Each of the three entry
 * points opens the document as a ZIP archive, reads the parts it needs, hands their XML to the
 * text readers and passes the result through finish_snippet; a package or required part that can't
 * be read gives nullopt. Only the slide path keeps state between parts: a map of placeholder
 * places by layout name, filled as slides ask for them.
 */
#include "extract/office_open_xml.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "extract/markup.h"
#include "extract/ooxml_text.h"
#include "extract/word_lists.h"
#include "extract/snippet.h"
#include "extract/xlsx.h"
#include "extract/xml_package.h"

namespace extract {
namespace {

// Uncompressed bytes read from each part: the start of a document is what a snippet shows, and
// these bound the work whatever the archive claims.
constexpr std::size_t WORD_BODY_BYTES = 400000;
constexpr std::size_t SLIDE_BYTES = 80000;
constexpr std::size_t NUMBERING_BYTES = 200000;

// The places a slide's layout gives its placeholders, the layout's own taken from its master
// where it has none; the layouts already read kept by name, as slides share them.
const PlaceholderPlaces& layout_places(const zip::Archive& archive, std::string_view slide,
                                       std::map<std::string, PlaceholderPlaces>& layouts) {
  // Static because a reference to it is returned and must outlive the call.
  static const PlaceholderPlaces NONE;
  const std::optional<std::string> layout =
      target_of_kind(relationships_of(archive, slide), "slideLayout");
  if (!layout) return NONE;
  if (const auto known = layouts.find(*layout); known != layouts.end()) return known->second;
  const std::optional<std::string> layout_xml = part_text(archive, *layout, SLIDE_BYTES);
  PlaceholderPlaces places;
  // An unreadable layout leaves the places empty, and they are stored all the same, so later
  // slides sharing it don't try the part again.
  if (layout_xml) {
    PlaceholderPlaces master;
    if (const std::optional<std::string> master_part =
            target_of_kind(relationships_of(archive, *layout), "slideMaster")) {
      if (const std::optional<std::string> master_xml =
              part_text(archive, *master_part, SLIDE_BYTES))
        master = placeholder_places(*master_xml);
    }
    places = placeholder_places(*layout_xml, master);
  }
  // The reference stays valid while later slides add layouts, since std::map never moves its
  // elements; it lasts as long as the caller's map.
  return layouts.emplace(*layout, std::move(places)).first->second;
}

}  // namespace

std::optional<std::string> docx_snippet(Document& document) {
  const std::optional<zip::Archive> archive = zip::open_archive(document);
  if (!archive) return std::nullopt;
  const std::optional<std::string> body = part_text(*archive, "word/document.xml",
                                                      WORD_BODY_BYTES);
  if (!body) {
    document.note("压缩包里没有能读的 word/document.xml");
    return std::nullopt;
  }
  // The numbering part is optional: without it the list numbers start from an empty string and the
  // body is still read.
  ListNumbers lists(part_text(*archive, "word/numbering.xml", NUMBERING_BYTES).value_or(""));
  return finish_snippet(word_text(*body, &lists));
}

std::optional<std::string> pptx_snippet(Document& document) {
  const std::optional<zip::Archive> archive = zip::open_archive(document);
  if (!archive) return std::nullopt;
  constexpr std::string_view PREFIX = "ppt/slides/slide", SUFFIX = ".xml";
  std::vector<std::string_view> names;
  for (const zip::Member& member : archive->members) {
    const std::string_view name = member.name;
    // The length test comes first so that the suffix position can't wrap below zero and prefix and
    // suffix can't overlap: the shortest name accepted is the 20 characters of
    // "ppt/slides/slide.xml".
    if (name.size() >= PREFIX.size() + SUFFIX.size() && name.substr(0, PREFIX.size()) == PREFIX &&
        name.substr(name.size() - SUFFIX.size()) == SUFFIX)
      names.push_back(name);
  }
  // Plain character order, as a listing sorts: slide10 and slide11 come before slide2.
  std::sort(names.begin(), names.end());
  // Cut after sorting, so the slides kept are the first in name order, not in archive order.
  if (names.size() > MAX_SLIDES) names.resize(MAX_SLIDES);
  std::vector<std::string> texts;
  std::map<std::string, PlaceholderPlaces> layouts;
  std::size_t total = 0;
  for (std::string_view name : names) {
    const std::optional<std::string> xml = part_text(*archive, name, SLIDE_BYTES);
    // One unreadable slide gives up the whole snippet, including text already gathered.
    if (!xml) return std::nullopt;
    texts.push_back(slide_text(*xml, layout_places(*archive, name, layouts)));
    total += unicode::code_point_count(texts.back());
    // The slide that passes the limit is kept whole; the joining spaces aren't counted.
    if (total > TEXT_ENOUGH) break;
  }
  return finish_snippet(joined_by_spaces(texts));
}

std::optional<std::string> xlsx_snippet(Document& document) {
  const std::optional<zip::Archive> archive = zip::open_archive(document);
  if (!archive) return std::nullopt;
  const auto texts = xlsx_cell_texts(*archive, TEXT_ENOUGH);
  // A workbook read without finding text is not a failure: an empty list goes on to
  // finish_snippet.
  if (!texts) return std::nullopt;
  return finish_snippet(joined_by_spaces(*texts));
}

}  // namespace extract
