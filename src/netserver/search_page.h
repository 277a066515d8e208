// The page the server serves: the search page's shell, style and scripts with a payload of no
// rows, which asks the server's search endpoints for every search and dropdown. It does not
// depend on the records, so it is made once at start-up and kept gzip-compressed in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace netserver {

struct BuiltPage {
  std::string gzip;              // the page as one gzip member
  std::uint64_t plain_size = 0;  // bytes of the page inflated
  std::string etag;              // quoted, changes with the content
};

// Writes the page into `page_dir` and reads it back compressed. Throws std::runtime_error with
// the message to show.
BuiltPage build_served_page(const std::string& page_dir);

// The page of every stored manifest, searched in the browser, for a copy to take away: written
// into `out_dir`, its path returned. Throws std::runtime_error with the message to show.
std::string export_full_page(const std::string& manifests_dir, const std::string& out_dir,
                             const std::function<void(const std::string&)>& note);

}  // namespace netserver
