#include "page_directory.h"

#include <algorithm>

namespace tival {

bool PageDirectory::complete() const { return find("index.html") && find("style.css") && find("app.js"); }

const PageDirectory::File* PageDirectory::find(std::string_view name) const {
  auto it = std::find_if(files_.begin(), files_.end(), [name](const File& file) { return file.name == name; });
  return it == files_.end() ? nullptr : &*it;
}

}  // namespace tival
