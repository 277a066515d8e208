// What is left of a snippet that the structure-blind recovery pulled out of a file's bytes once
// what is not text is taken out. Recovery runs on files whose structure could not be read, and
// from those it picks up the names of a compound file's streams and UTF-16 read one byte off
// ("椀戀攀爀") beside the real text: a user is better served by the file's summary than by such
// a snippet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace extract {

// The snippet without compound-file names ("Root Entry", "SummaryInformation") and without the
// words whose ideographs are mostly of the kinds misread bytes give and writing seldom holds;
// nothing when no word of text is left.
std::optional<std::string> without_junk(std::string_view snippet);

}  // namespace extract
