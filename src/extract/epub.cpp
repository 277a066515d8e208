#include "extract/epub.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/hex.h"
#include "base/unicode.h"
#include "extract/snippet.h"
#include "extract/web_page.h"
#include "extract/xml_package.h"

namespace extract {
namespace {

// Uncompressed bytes read of each part. A package document lists every part of the book, tens
// of thousands in a large one; a content document's start is what a snippet shows, though a
// whole novel may sit in one.
constexpr std::size_t CONTAINER_BYTES = 64 * 1024;
constexpr std::size_t PACKAGE_BYTES = 1 << 20;
constexpr std::size_t CONTENT_BYTES = 1 << 20;

// XHTML is the content documents' type; some producers label theirs as HTML.
constexpr std::string_view CONTENT_TYPES[] = {"application/xhtml+xml", "text/html"};

bool is_content_type(std::string_view media_type) {
  return std::find(std::begin(CONTENT_TYPES), std::end(CONTENT_TYPES), media_type) !=
         std::end(CONTENT_TYPES);
}

struct Item {
  std::string href;
  std::string media_type;
};

// An href is a URL: a name in Chinese or with blanks is written with %XX escapes of its UTF-8
// bytes, while the ZIP directory holds the bytes themselves. A "%" that starts no escape stays.
std::string percent_decoded(std::string_view href) {
  std::string out;
  for (std::size_t pos = 0; pos < href.size(); ++pos) {
    if (href[pos] == '%' && pos + 2 < href.size() && base::hex_value(href[pos + 1]) >= 0 &&
        base::hex_value(href[pos + 2]) >= 0) {
      out.push_back(static_cast<char>(base::hex_value(href[pos + 1]) * 16 + base::hex_value(href[pos + 2])));
      pos += 2;
    } else {
      out.push_back(href[pos]);
    }
  }
  return out;
}

// A content document from its body on. Its head holds no text of the book but its title, which
// producers fill with the book's title or the chapter's heading, so that on every page it would
// stand in the snippet before the text or repeat the heading. A page whose body cannot be found
// as UTF-8 markup (one in UTF-16, say) is read whole.
std::string_view body_of(std::string_view page) {
  const std::size_t body = page.find("<body");
  return body == std::string_view::npos ? page : page.substr(body);
}

std::optional<std::string> package_document(std::string_view container_xml) {
  for (std::optional<XmlTag> tag = next_tag(container_xml, 0); tag;
       tag = next_tag(container_xml, tag->end)) {
    if (tag->name != "rootfile" || tag->kind == XmlTag::Kind::end) continue;
    std::optional<std::string> path = attribute(*tag, "full-path");
    if (path) return resolve_part("", percent_decoded(*path));
  }
  return std::nullopt;
}

// The content documents of the spine in reading order, as part names. The manifest comes before
// the spine in a package document, but nothing relies on it.
std::vector<std::string> reading_order(std::string_view package_xml,
                                       std::string_view package_folder) {
  std::unordered_map<std::string, Item> manifest;
  std::vector<std::string> spine;
  for (std::optional<XmlTag> tag = next_tag(package_xml, 0); tag;
       tag = next_tag(package_xml, tag->end)) {
    if (tag->kind == XmlTag::Kind::end) continue;
    if (tag->name == "item") {
      std::optional<std::string> id = attribute(*tag, "id");
      std::optional<std::string> href = attribute(*tag, "href");
      if (id && href) {
        manifest.emplace(std::move(*id),
                         Item{std::move(*href), attribute(*tag, "media-type").value_or("")});
      }
    } else if (tag->name == "itemref" && attribute(*tag, "linear") != "no") {
      std::optional<std::string> idref = attribute(*tag, "idref");
      if (idref) spine.push_back(std::move(*idref));
    }
  }
  std::vector<std::string> parts;
  for (const std::string& idref : spine) {
    const auto item = manifest.find(idref);
    if (item == manifest.end()) continue;
    if (is_content_type(item->second.media_type))
      parts.push_back(resolve_part(package_folder, percent_decoded(item->second.href)));
  }
  return parts;
}

}  // namespace

std::optional<std::string> epub_snippet(Document& document) {
  const std::optional<zip::Archive> package = zip::open_archive(document);
  if (!package) return std::nullopt;
  const std::optional<std::string> container =
      part_text(*package, "META-INF/container.xml", CONTAINER_BYTES);
  if (!container) return std::nullopt;
  const std::optional<std::string> package_part = package_document(*container);
  if (!package_part) return std::nullopt;
  const std::optional<std::string> package_xml = part_text(*package, *package_part, PACKAGE_BYTES);
  if (!package_xml) return std::nullopt;

  // Each content document gives a finished snippet of its own, with no white space at either end,
  // so their join is finished once it holds a snippet's length.
  std::vector<std::string> texts;
  std::size_t chars = 0;
  std::size_t tried = 0;
  for (const std::string& part : reading_order(*package_xml, folder_of(*package_part))) {
    if (chars >= SNIPPET_LEN || tried++ == EPUB_MAX_CONTENT_DOCUMENTS) break;
    const zip::Member* member = zip::find_member(*package, part);
    if (!member) continue;
    const std::optional<std::string> bytes = zip::read_prefix(*package, *member, CONTENT_BYTES);
    if (!bytes || is_binary_part(*bytes)) continue;
    Document page = Document::in_memory(body_of(*bytes));
    std::optional<std::string> text = web_page_snippet(page);
    if (!text || text->empty()) continue;
    chars += unicode::code_point_count(*text) + 1;
    texts.push_back(std::move(*text));
  }
  return finish_snippet(joined_by_spaces(texts));
}

}  // namespace extract
