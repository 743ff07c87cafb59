# Turns the page files into one C++ source so that the launcher carries them.
# Run in script mode: -DOUTPUT=<file.cpp> -DNAMES=<a|b|c> -DINPUTS=<pathA|pathB|pathC>
# Each file goes in byte for byte, but for one change to three.js's add-ons:
# they import the library by its bare name, which a module worker cannot map
# (import maps do not reach workers), so that name becomes the relative path
# of the library's own module, served beside them.
string(REPLACE "|" ";" names "${NAMES}")
string(REPLACE "|" ";" inputs "${INPUTS}")
string(REPEAT "[0-9a-f]" 128 line_of_hex)
set(entries "")
set(arrays "")
set(index 0)
foreach(name IN LISTS names)
  list(GET inputs ${index} input)
  if(name MATCHES "^three/examples/jsm/[^/]+/")
    file(READ "${input}" text)
    string(REPLACE "from 'three';" "from '../../../build/three.module.js';" text "${text}")
    file(WRITE "${OUTPUT}.part" "${text}")
    set(input "${OUTPUT}.part")
  endif()
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # String literals of 64 bytes a line: compilers take these far faster than
  # an initialiser list of as many characters.
  string(REGEX REPLACE "(${line_of_hex})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPLACE "\n" "\"\n\"" lines "${escaped}")
  string(APPEND arrays "constexpr char file${index}[] =\n\"${lines}\";\n")
  string(APPEND entries "    {\"${name}\", std::string_view(file${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(REMOVE "${OUTPUT}.part")
file(WRITE "${OUTPUT}.tmp" "// Generated from the page files at build time. Do not edit.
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
