// The page's links that open this machine's files (formats/open_link.h): reading one, deciding
// whether its file may be opened, opening it, and keeping the scheme registered.
//
// A link comes from whatever page the browser shows, so the handler trusts nothing in it but
// the path, and opens only a file that stands in this machine's own manifest, of a type the scan
// records (never a program, a script or a shortcut), at a plain absolute path.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/console.h"

namespace cli {

enum class LinkAction { open, folder };

struct LinkRequest {
  LinkAction action = LinkAction::open;
  std::string path;
};

// The request a link stands for; nothing when it is not one of the two link forms or its path
// is not whole, well-escaped UTF-8.
std::optional<LinkRequest> read_open_link(std::string_view url);

// Why `path` must not be opened, as the user is told it; "" when it may. `recorded` tells
// whether this machine's manifest holds the path.
std::string open_refusal(std::string_view path,
                         const std::function<bool(std::string_view)>& recorded);

// The whole run of "--open-link URL": checks the link against the manifest at `manifest_path`
// and opens the file or its folder.
[[nodiscard]] RunEnd handle_open_link(std::string_view url, const std::string& manifest_path);

// Registers the links' scheme for this executable when `wanted` (again after the program was
// moved), removes it otherwise. True when the page may give such links.
bool keep_open_links(bool wanted);

}  // namespace cli
