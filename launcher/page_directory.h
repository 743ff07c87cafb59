#pragma once

#include <span>
#include <string_view>

namespace tival {

// The page files compiled into the executable: a read-only directory that
// lives as long as the process.
class PageDirectory {
 public:
  struct File {
    std::string_view name;
    std::string_view bytes;
  };

  // The files must outlive the directory: in the launcher they are static.
  explicit PageDirectory(std::span<const File> files) : files_(files) {}

  // The directory built from web/ at build time.
  static std::span<const File> embeddedFiles();

  // Whether the page can be served at all: the frame, its style sheet and its script.
  bool complete() const;

  // The file of that name at the top of the directory, or nullptr.
  const File* find(std::string_view name) const;

 private:
  std::span<const File> files_;
};

}  // namespace tival
