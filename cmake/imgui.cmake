# Dear ImGui is compiled from source. Development uses Debian's source package that
# scripts/setup unpacks into .deps/imgui; a release points IMGUI_DIR at a 1.80 tree, the
# version whose context the game's addon host shares.
set(IMGUI_DIR "${PROJECT_SOURCE_DIR}/.deps/imgui" CACHE PATH "Dear ImGui source tree")
if(NOT EXISTS "${IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui not found in IMGUI_DIR=${IMGUI_DIR}; run scripts/setup")
endif()
file(STRINGS "${IMGUI_DIR}/imgui.h" _imgui_version_line REGEX "^#define IMGUI_VERSION +\"")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" LUMORA_IMGUI_VERSION "${_imgui_version_line}")
message(STATUS "Dear ImGui ${LUMORA_IMGUI_VERSION} from ${IMGUI_DIR}")
if(WIN32 AND NOT LUMORA_IMGUI_VERSION STREQUAL "1.80")
  message(WARNING "This Windows build compiles Dear ImGui ${LUMORA_IMGUI_VERSION}; the host shares a 1.80 "
                  "context, so a release must set IMGUI_DIR to a 1.80 source tree.")
endif()

set(_imgui_sources imgui.cpp imgui_draw.cpp imgui_widgets.cpp)
if(EXISTS "${IMGUI_DIR}/imgui_tables.cpp")
  list(APPEND _imgui_sources imgui_tables.cpp)
endif()
list(TRANSFORM _imgui_sources PREPEND "${IMGUI_DIR}/")
add_library(imgui STATIC ${_imgui_sources})
target_include_directories(imgui SYSTEM PUBLIC "${IMGUI_DIR}")
# Optimised even in debug builds: building the CJK glyph atlas unoptimised takes seconds on
# every load, which every test and preview run pays.
target_compile_options(imgui PRIVATE -w -O2)

# The demo window is only for the preview host.
if(EXISTS "${IMGUI_DIR}/imgui_demo.cpp")
  add_library(imgui_demo STATIC "${IMGUI_DIR}/imgui_demo.cpp")
  target_link_libraries(imgui_demo PUBLIC imgui)
  target_compile_options(imgui_demo PRIVATE -w)
endif()
