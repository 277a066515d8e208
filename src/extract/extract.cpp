#include "extract/extract.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "extract/document.h"
#include "extract/epub.h"
#include "extract/junk.h"
#include "extract/legacy_office.h"
#include "extract/ofd.h"
#include "extract/office_open_xml.h"
#include "extract/pdf.h"
#include "extract/plain_text.h"
#include "extract/real_format.h"
#include "extract/recovery.h"
#include "extract/rtf.h"
#include "extract/web_page.h"
#include "formats/scan_state.h"

namespace extract {
namespace {

// A reader gives the document's finished snippet, empty when it holds no text, or nullopt when
// it cannot parse the document (damaged, encrypted, not what its name says, unreadable).
using Reader = std::optional<std::string> (*)(Document& document);

using namespace scan_state::since;

// Which documents a reader takes. A reader that reaches the text through the file's own index
// (a ZIP directory, a compound file's FAT, a PDF's cross-reference data) reads a document of
// any size in pieces. The others, and every fallback, take only documents of at most
// MAX_TEXT_FILE bytes, which they read whole.
enum class Sizes { small, any };

struct Format {
  std::string_view ext;
  Reader reader;
  Reader fallback;  // tried when the reader gives nullopt; may be null
  int since;        // see extraction_version
  Sizes sizes;      // taken by the reader
};

// One row per extension, sorted for binary search. A new format is a reader and a row.
// Templates, macro-enabled documents and slide shows are their family's format under another
// name, and take its reader.
constexpr std::array<Format, 31> FORMATS = {{
    {".csv", plain_text_snippet, nullptr, DECODED_ON_EVIDENCE, Sizes::small},
    {".doc", legacy_office_snippet, ole_recovery_snippet, MOSTLY_MISREAD_WORDS_DROPPED, Sizes::any},
    {".docm", docx_snippet, nullptr, SAME_FORMATS_READ, Sizes::any},
    {".docx", docx_snippet, nullptr, OOXML_VISIBLE_TEXT, Sizes::any},
    {".dot", legacy_office_snippet, ole_recovery_snippet, MOSTLY_MISREAD_WORDS_DROPPED, Sizes::any},
    {".dotm", docx_snippet, nullptr, SAME_FORMATS_READ, Sizes::any},
    {".dotx", docx_snippet, nullptr, SAME_FORMATS_READ, Sizes::any},
    {".dps", legacy_office_snippet, ole_recovery_snippet, LEGACY_SLIDES_BY_POSITION, Sizes::any},
    {".epub", epub_snippet, nullptr, CUT_TAGS_DROPPED, Sizes::any},
    {".et", legacy_office_snippet, ole_recovery_snippet, MOSTLY_MISREAD_WORDS_DROPPED, Sizes::any},
    {".htm", web_page_snippet, nullptr, DECODED_ON_EVIDENCE, Sizes::small},
    {".html", web_page_snippet, nullptr, DECODED_ON_EVIDENCE, Sizes::small},
    {".md", plain_text_snippet, nullptr, DECODED_ON_EVIDENCE, Sizes::small},
    {".ofd", ofd_snippet, nullptr, READ_BY_CONTENT, Sizes::any},
    {".pdf", pdf_snippet, pdf_recovery_snippet, MOSTLY_MISREAD_WORDS_DROPPED, Sizes::any},
    {".pot", legacy_office_snippet, ole_recovery_snippet, LEGACY_SLIDES_BY_POSITION, Sizes::any},
    {".potx", pptx_snippet, nullptr, SLIDE_BOXES_BY_LINES, Sizes::any},
    {".pps", legacy_office_snippet, ole_recovery_snippet, LEGACY_SLIDES_BY_POSITION, Sizes::any},
    {".ppsx", pptx_snippet, nullptr, SLIDE_BOXES_BY_LINES, Sizes::any},
    {".ppt", legacy_office_snippet, ole_recovery_snippet, LEGACY_SLIDES_BY_POSITION, Sizes::any},
    {".pptm", pptx_snippet, nullptr, SLIDE_BOXES_BY_LINES, Sizes::any},
    {".pptx", pptx_snippet, nullptr, SLIDE_BOXES_BY_LINES, Sizes::any},
    {".rtf", rtf_snippet, rtf_recovery_snippet, MOSTLY_MISREAD_WORDS_DROPPED, Sizes::small},
    {".txt", plain_text_snippet, nullptr, DECODED_ON_EVIDENCE, Sizes::small},
    {".wps", legacy_office_snippet, ole_recovery_snippet, WORKS_DOCUMENTS_READ, Sizes::any},
    {".xls", legacy_office_snippet, ole_recovery_snippet, MOSTLY_MISREAD_WORDS_DROPPED, Sizes::any},
    {".xlsm", xlsx_snippet, nullptr, SAME_FORMATS_READ, Sizes::any},
    {".xlsx", xlsx_snippet, nullptr, SHEET_CELLS_READ, Sizes::any},
    {".xlt", legacy_office_snippet, ole_recovery_snippet, MOSTLY_MISREAD_WORDS_DROPPED, Sizes::any},
    {".xltm", xlsx_snippet, nullptr, SAME_FORMATS_READ, Sizes::any},
    {".xltx", xlsx_snippet, nullptr, SAME_FORMATS_READ, Sizes::any},
}};
static_assert(std::is_sorted(FORMATS.begin(), FORMATS.end(),
                             [](const Format& a, const Format& b) { return a.ext < b.ext; }));

const Format* format_of(std::string_view ext) {
  const auto it = std::lower_bound(
      FORMATS.begin(), FORMATS.end(), ext,
      [](const Format& format, std::string_view key) { return format.ext < key; });
  return it != FORMATS.end() && it->ext == ext ? &*it : nullptr;
}

bool takes(const Format* format, std::uint64_t size) {
  return format && (size <= MAX_TEXT_FILE || format->sizes == Sizes::any);
}

// The readers by the names "--explain" gives them.
constexpr std::array<std::pair<Reader, std::string_view>, 13> READER_NAMES = {{
    {plain_text_snippet, "纯文本"},
    {web_page_snippet, "网页"},
    {docx_snippet, "Word 文档（.docx 格式）"},
    {pptx_snippet, "演示文稿（.pptx 格式）"},
    {xlsx_snippet, "工作簿（.xlsx 格式）"},
    {legacy_office_snippet, "旧版 Office / WPS 文档"},
    {pdf_snippet, "PDF"},
    {ofd_snippet, "OFD 版式文档"},
    {epub_snippet, "EPUB 电子书"},
    {rtf_snippet, "RTF"},
    {ole_recovery_snippet, "按字节找文字（复合文档）"},
    {pdf_recovery_snippet, "按字节找文字（PDF）"},
    {rtf_recovery_snippet, "按字节找文字（RTF）"},
}};

std::string_view name_of(Reader reader) {
  for (const auto& [known, name] : READER_NAMES) {
    if (known == reader) return name;
  }
  return "未知";
}

// Runs one reader, and with `steps` tells what it gave and the reasons it noted on the way.
std::optional<std::string> run_reader(Reader reader, Document& document, std::string step,
                                      std::vector<std::string>* steps) {
  const std::size_t noted = document.notes().size();
  std::optional<std::string> snippet = reader(document);
  if (steps) {
    step += "用「" + std::string(name_of(reader)) + "」读：";
    if (!snippet) {
      step += "读不出";
    } else if (snippet->empty()) {
      step += "读得通，但没有文字";
    } else {
      step += "读出正文";
    }
    for (std::size_t i = noted; i < document.notes().size(); ++i) {
      step += "（" + document.notes()[i] + "）";
    }
    steps->push_back(std::move(step));
  }
  return snippet;
}

std::string snippet_of(Document& document, std::string_view ext,
                       std::vector<std::string>* steps = nullptr) {
  try {
    const Format* format = format_of(ext);
    const bool small = document.size() <= MAX_TEXT_FILE;
    if (!takes(format, document.size())) {
      if (steps) {
        steps->push_back(format ? "文件大于 3 MB，这种格式只读小文件"
                                : "「" + std::string(ext) + "」类的文件不读正文");
      }
      return {};
    }
    std::optional<std::string> snippet =
        run_reader(format->reader, document, "按扩展名 " + std::string(ext) + "，", steps);
    if (!snippet) {
      // Saved or renamed under another format's name: read by what the bytes are. RTF is text
      // itself: one its reader fails on is damaged RTF, for its own recovery.
      const std::string_view real_ext = real_format(document);
      const Format* real = format_of(real_ext);
      if (real && real->reader != format->reader && !(ext == ".rtf" && real_ext == ".txt") &&
          takes(real, document.size())) {
        snippet = run_reader(real->reader, document,
                             "按内容是 " + std::string(real_ext) + " 文件，", steps);
      }
    }
    if (!snippet && format->fallback && small) {
      snippet = run_reader(format->fallback, document, "最后", steps);
      if (snippet && !snippet->empty()) {
        snippet = without_junk(*snippet);
        if (!snippet && steps) steps->push_back("找到的只有文件结构的名字和乱码，不用");
      }
    }
    return snippet.value_or(std::string());
  } catch (const std::exception& e) {
    // One unreadable document must never stop a scan: the record gets its virtual summary.
    if (steps) steps->push_back("读取出错：" + std::string(e.what()));
    return {};
  } catch (...) {
    if (steps) steps->push_back("读取出错");
    return {};
  }
}

}  // namespace

bool is_text_ext(std::string_view ext) { return format_of(ext) != nullptr; }

bool reads(std::string_view ext, std::uint64_t size) { return takes(format_of(ext), size); }

int extraction_version(std::string_view ext, std::uint64_t size) {
  const Format* format = format_of(ext);
  if (!format) return FIRST_EXTRACTION;
  if (size > MAX_TEXT_FILE && format->sizes == Sizes::any) {
    return std::max(format->since, LARGE_FILES_READ);
  }
  return format->since;
}

std::string extract_snippet(const std::string& path, std::string_view ext) {
  return read_snippet(path, ext).value_or(std::string());
}

std::optional<std::string> read_snippet(const std::string& path, std::string_view ext) {
  Document document = Document::on_disk(path);
  std::string snippet = snippet_of(document, ext);
  if (document.unreadable()) return std::nullopt;
  return snippet;
}

Explanation explain_file(const std::string& path, std::string_view ext) {
  Document document = Document::on_disk(path);
  Explanation out;
  out.snippet = snippet_of(document, ext, &out.steps);
  out.unreadable = document.unreadable();
  return out;
}

std::string snippet_from_bytes(std::string_view bytes, std::string_view ext) {
  Document document = Document::in_memory(bytes);
  return snippet_of(document, ext);
}

}  // namespace extract
