# One rule that compiles the page files of web/ into a C++ source, shared by
# the launcher and the fuzz target so that both serve exactly the same bytes.
set(TIVAL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_page_files.cmake)
get_filename_component(TIVAL_WEB_DIR ${CMAKE_CURRENT_LIST_DIR}/../web ABSOLUTE)

# Sets <out_var> to the generated source, rebuilt whenever a page file changes.
function(tival_embed_page_files out_var)
  set(page_files ${TIVAL_WEB_DIR}/index.html ${TIVAL_WEB_DIR}/style.css ${TIVAL_WEB_DIR}/app.js)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded_page_files.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${source}" "-DINPUTS=${page_files}" -P ${TIVAL_EMBED_SCRIPT}
    DEPENDS ${page_files} ${TIVAL_EMBED_SCRIPT}
    COMMENT "Embedding the page files"
    VERBATIM)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()
