#include "extract/real_format.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "extract/snippet.h"
#include "extract/zip_reader.h"

namespace extract {
namespace {

// The part each package must hold, and the format it makes the package.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> PACKAGE_PARTS = {{
    {"word/document.xml", ".docx"},
    {"ppt/presentation.xml", ".pptx"},
    {"xl/workbook.xml", ".xlsx"},
    {"OFD.xml", ".ofd"},
    {"META-INF/container.xml", ".epub"},
}};

// Bytes of a file's start that decide whether it is text.
constexpr std::size_t TEXT_PROBE = 4096;

std::string_view package_format(Document& document) {
  const std::optional<zip::Archive> archive = zip::open_archive(document);
  if (!archive) return {};
  for (const auto& [part, format] : PACKAGE_PARTS) {
    if (zip::find_member(*archive, part)) return format;
  }
  return {};
}

// Text has no control bytes but the line and page breaks and tabs; a text in UTF-16 carries its
// byte-order mark, without which its zero bytes could as well be a binary's.
bool looks_like_text(std::string_view start) {
  if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF") ||
      start.starts_with("\xEF\xBB\xBF")) {
    return true;
  }
  return !start.empty() && std::none_of(start.begin(), start.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
  });
}

}  // namespace

std::string_view real_format(Document& document) {
  const std::optional<std::string_view> start =
      document.bytes_at(0, std::min<std::uint64_t>(document.size(), TEXT_PROBE));
  if (!start) return {};
  if (start->starts_with("PK\x03\x04")) return package_format(document);
  if (start->starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return ".doc";
  // A PDF reader looks for its header within the first kilobyte.
  if (start->substr(0, 1024).find("%PDF-") != std::string_view::npos) return ".pdf";
  if (start->starts_with("{\\rtf")) return ".rtf";
  if (document.size() <= MAX_TEXT_FILE && looks_like_text(*start)) return ".txt";
  return {};
}

}  // namespace extract
