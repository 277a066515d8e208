// The page builder's entry: merge the manifests, pack the payload, check a caller's template
// and write the self-contained page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "page/categories.h"
#include "page/payload.h"
#include "page/template_check.h"  // _sanity_check_js, which checks a given template

namespace offline {

inline constexpr std::string_view DEFAULT_TITLE = "青鸾书匣";

struct PageRequest {
  std::optional<std::string> manifest_path;  // this machine's manifest, placed first
  std::optional<std::string> inbox_dir;      // folder of other machines' manifests
  std::optional<std::string> out_dir;        // folder for the page (see build_offline_html)
  CustomCats cats;                           // custom categories from the settings
  std::string title = std::string(DEFAULT_TITLE);
  // The template to fill; the embedded page template unless a caller (a test) gives another.
  std::optional<std::string_view> page_template;
  LocalMachine local = LocalMachine::first;
  bool open_links = false;  // the local machine's files open by the links of formats/open_link.h
  // Told each line worth a user's attention on the way: a manifest of one machine not used
  // because another of the same name holds more records.
  std::function<void(const std::string&)> note;
};

// Writes "{title}" + own_files::PAGE_SUFFIX whole (a failed build leaves an existing page
// untouched) and returns its path as joined. The folder is out_dir; else inbox_dir; else the folder above the
// first manifest's folder; "" means the working folder. Throws std::runtime_error with the
// message to show.
std::string build_offline_html(const PageRequest& request);

}  // namespace offline
