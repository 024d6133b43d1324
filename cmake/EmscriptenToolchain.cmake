# Toolchain for the web build: Emscripten's own CMake platform file, from Debian's `emscripten`
# package unless EMSCRIPTEN_ROOT names another install.
if(DEFINED ENV{EMSCRIPTEN_ROOT} AND EXISTS "$ENV{EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  set(QS_EMSCRIPTEN_ROOT "$ENV{EMSCRIPTEN_ROOT}")
else()
  set(QS_EMSCRIPTEN_ROOT /usr/share/emscripten)
endif()
if(NOT EXISTS "${QS_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "Emscripten not found in ${QS_EMSCRIPTEN_ROOT}: install Debian's emscripten "
                      "package (scripts/deps.sh --web) or set EMSCRIPTEN_ROOT")
endif()
include("${QS_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
