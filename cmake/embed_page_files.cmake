# Turns the page files into one C++ source so that the launcher carries them
# byte for byte. Run in script mode: -DOUTPUT=<file.cpp> -DINPUTS=<a;b;c>
set(entries "")
set(arrays "")
set(index 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char file${index}[] = {${bytes}'\\0'};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(file${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from web/ at build time. Do not edit.
#include \"page_directory.h\"

namespace tival {
namespace {
${arrays}}  // namespace

std::span<const PageDirectory::File> PageDirectory::embeddedFiles() {
  static constexpr File files[]{
${entries}  };
  return files;
}

}  // namespace tival
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
