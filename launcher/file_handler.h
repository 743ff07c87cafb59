#pragma once

#include "http_types.h"
#include "page_directory.h"

namespace tival {

// Serves the page directory as a static tree: "/" is the frame, the three
// files by name, whole or one byte range; everything else is not found.
// No modification time or entity tag is sent: the files carry none.
// `path` is the request's path, without its query.
Response serveFile(const Request& request, std::string_view path, const PageDirectory& pages);

}  // namespace tival
