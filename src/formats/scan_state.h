// The incremental scan state: for every file of the latest scan its size, modification time and
// snippet, under a fingerprint of its path, so that the next scan does not open unchanged files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace scan_state {

// The version written. A state file of another version is thrown away whole, except the older
// versions from OLDEST_STATE_VERSION on: those still load, and the driver re-reads only the
// entries whose type's extraction changed since (extraction_version in extract/extract.h).
inline constexpr int STATE_VERSION = 9;
inline constexpr int OLDEST_STATE_VERSION = 2;

// The history of extraction: the state version since which each change of how snippets are
// made holds. A snippet cached under an older version was made before the change and is read
// again. A change to a reader adds a version here, raises STATE_VERSION to it and names it in
// the reader's row of extract/extract.cpp.
namespace since {
// The first snippets made from a document's own text.
inline constexpr int FIRST_EXTRACTION = OLDEST_STATE_VERSION;
// Byte-order marks no longer lead a text's snippet; style sheets and code never make a page's.
inline constexpr int WITHOUT_MARKS = 3;
// Legacy Office, WPS and RTF read through their structure, no longer by recovery.
inline constexpr int STRUCTURE_READ = 3;
// OFD and EPUB files give their own text, where their snippets were virtual summaries before.
inline constexpr int OFD_AND_EPUB_READ = 4;
// PDF read through its pages and fonts, no longer by recovery.
inline constexpr int PDF_PAGES_READ = 4;
// Files over MAX_TEXT_FILE bytes read in pieces by the readers that can, where their snippets
// were virtual summaries before.
inline constexpr int LARGE_FILES_READ = 5;
// Word and PowerPoint files give only the text a reader sees (no drawing positions, field
// codes or style ids), slides in reading order.
inline constexpr int OOXML_VISIBLE_TEXT = 6;
// Legacy Office files saved with a password to open get the virtual summary, where the
// recovery gave noise before.
inline constexpr int ENCRYPTED_SUMMARISED = 6;
// Text files decoded by the evidence of their bytes (damaged UTF-8 stays UTF-8, UTF-16 needs its
// mark or its zeros, GB18030's four-byte characters), and control characters kept out of every
// snippet.
inline constexpr int DECODED_ON_EVIDENCE = 6;
// A tag cut off by a read limit no longer stands in a snippet as text, and a part of a package
// that holds no XML text (a picture under a text part's name) gives no text.
inline constexpr int CUT_TAGS_DROPPED = 6;
// A file its named reader cannot parse is read by what its bytes are, and what the recovery of
// runs gives loses the stream names and misread bytes it picked up.
inline constexpr int READ_BY_CONTENT = 6;
// Workbooks read by their cells, sheet by sheet in the workbook's order with numbers and dates
// as shown, no longer as their shared-string table.
inline constexpr int SHEET_CELLS_READ = 6;
// Macro-enabled documents, templates and slide shows read by their family's reader, where their
// snippets were virtual summaries before.
inline constexpr int SAME_FORMATS_READ = 6;
// RTF in Shift-JIS, Hangul and Big5 decoded, where only its ASCII was kept before, and a \uN
// fallback of a double-byte character skipped whole.
inline constexpr int DOUBLE_BYTE_RTF = 7;
// Word binaries' one-byte text in the writer's East Asian code page when the file does not mark
// it as Windows-1252.
inline constexpr int WORD_ANSI_PIECES = 7;
// PDF pages read in reading order (lines top to bottom, clear columns one after the other,
// vertical writing column by column), text drawn again on itself for bold read once, and the
// CIDs of the Japanese, Korean and traditional Chinese collections read as characters.
inline constexpr int PDF_READING_ORDER = 7;
// PDF fonts that name their character set's CMap (Shift-JIS, EUC, Big Five, Hangul), that write
// /ToUnicode /Identity-H or code points as CID ranges, or that leave their CIDs to a
// collection's Unicode CMap give their text; CJK words and cells set apart read apart; blocks
// beside each other at clearly different baselines read as lines of their own; text drawn off
// the page, and the character a broken font gives its missing glyph, are left out.
inline constexpr int PDF_FONT_FORMS = 8;
// PowerPoint 97-2003 slides read title first, then shape by shape line by line from the top,
// where they were read in the order the shapes were written.
inline constexpr int LEGACY_SLIDES_BY_POSITION = 9;
// What the recovery of runs gives loses long words made mostly of ASCII read as UTF-16, as a
// misread run that starts on a control byte gives them.
inline constexpr int MOSTLY_MISREAD_WORDS_DROPPED = 9;
// Works word-processor documents (.wps of Works 3 and 4) give their own text, where their
// snippets were what the recovery of runs found, or virtual summaries.
inline constexpr int WORKS_DOCUMENTS_READ = 9;
// Office Open XML slides read boxes set side by side a little out of line left to right.
inline constexpr int SLIDE_BOXES_BY_LINES = 9;
}  // namespace since

struct StateEntry {
  std::string key;           // path_key of the file's path
  std::int64_t mtime = 0;    // whole seconds since the epoch, as in the manifest's "m"
  std::int64_t size = 0;     // bytes, as in the manifest's "s"
  std::string snippet;       // as in the manifest's "t": no tab, CR or LF
};

// Entries in the order their keys were first stored, with an index by key.
struct ScanState {
  int version = STATE_VERSION;  // of the file it was read from
  std::vector<StateEntry> entries;
  std::unordered_map<std::string, std::size_t> positions;  // key -> index in entries
};

// First 16 lower-case hex digits of the MD5 of the Unicode lower-cased path. The server of the
// network edition fingerprints paths the same way, so both sides name a file alike.
std::string path_key(std::string_view path);

// Stores `entry`; a key already present keeps its position and takes the new values.
void put_entry(ScanState& state, StateEntry entry);
// nullptr when the key is absent.
const StateEntry* find_entry(const ScanState& state, const std::string& key);

// Reads a state file. Never throws: a missing, unreadable or foreign file gives an empty state,
// and damage part-way (invalid UTF-8, a size or time that is not a number) keeps the entries
// read before it.
ScanState load_state(const std::string& path);

// Writes the whole state, creating missing folders. Goes through a temporary file, so a failed
// write leaves the previous state file in place. Throws std::runtime_error on failure.
void save_state(const std::string& path, const ScanState& state);

// The state's text into an open file, for a caller that commits it together with another file.
void write_state(platform::AtomicFile& file, const ScanState& state);

}  // namespace scan_state
