# One rule that compiles the page files into a C++ source, shared by the
# launcher and the fuzz target so that both serve exactly the same bytes:
# web/ as it is, and the parts of three.js that the model check loads, from
# the package that the lock file pins (installed by scripts/install-page-library).
set(TIVAL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_page_files.cmake)
get_filename_component(TIVAL_WEB_DIR ${CMAKE_CURRENT_LIST_DIR}/../web ABSOLUTE)
get_filename_component(TIVAL_THREE_DIR ${CMAKE_CURRENT_LIST_DIR}/../node_modules/three ABSOLUTE)

# Served under these names, each the path below web/ or below three/.
set(TIVAL_WEB_FILES
    index.html
    style.css
    app.js
    check/check-screen.js
    check/check-worker.js
    check/coarse-copy.js
    check/correction-prompt.js
    check/elements.js
    check/french-numbers.js
    check/gltf-checks.js
    check/mesh-measures.js
    check/model-checks.js
    check/model-error.js
    check/model-readers.js
    check/model-view.js
    check/threemf-archive.js
    check/threemf-mesh.js)
set(TIVAL_THREE_FILES
    build/three.core.js
    build/three.module.js
    examples/jsm/controls/OrbitControls.js
    examples/jsm/libs/fflate.module.js
    examples/jsm/lines/LineMaterial.js
    examples/jsm/lines/LineSegments2.js
    examples/jsm/lines/LineSegmentsGeometry.js
    examples/jsm/loaders/GLTFLoader.js
    examples/jsm/loaders/OBJLoader.js
    examples/jsm/loaders/STLLoader.js
    examples/jsm/utils/BufferGeometryUtils.js
    examples/jsm/utils/SkeletonUtils.js)

# Sets <out_var> to the generated source, rebuilt whenever a page file changes.
function(tival_embed_page_files out_var)
  if(NOT EXISTS ${TIVAL_THREE_DIR}/package.json)
    message(FATAL_ERROR "three.js is not installed: run scripts/install-page-library first")
  endif()
  set(names "")
  set(paths "")
  foreach(name IN LISTS TIVAL_WEB_FILES)
    list(APPEND names ${name})
    list(APPEND paths ${TIVAL_WEB_DIR}/${name})
  endforeach()
  foreach(name IN LISTS TIVAL_THREE_FILES)
    list(APPEND names three/${name})
    list(APPEND paths ${TIVAL_THREE_DIR}/${name})
  endforeach()
  string(REPLACE ";" "|" joined_names "${names}")
  string(REPLACE ";" "|" joined_paths "${paths}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded_page_files.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${source}" "-DNAMES=${joined_names}" "-DINPUTS=${joined_paths}" -P
            ${TIVAL_EMBED_SCRIPT}
    DEPENDS ${paths} ${TIVAL_EMBED_SCRIPT}
    COMMENT "Embedding the page files"
    VERBATIM)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()
