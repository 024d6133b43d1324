# Settings of the web build (Emscripten): exceptions on (the stores and settings readers catch),
# stb's rectangle packer from Debian's libstb-dev, and the web program with its page.

target_compile_options(qs_options INTERFACE -fexceptions)
target_link_options(qs_options INTERFACE -fexceptions)

# Emscripten's sysroot does not see /usr/include; the stb headers the game takes from there
# (the rectangle packer and the PNG writer, Debian's libstb-dev) are copied into the build tree.
foreach(header stb_rect_pack.h stb_image_write.h)
  if(NOT EXISTS /usr/include/stb/${header})
    message(FATAL_ERROR "/usr/include/stb/${header} is missing: install libstb-dev (scripts/deps.sh)")
  endif()
  file(COPY /usr/include/stb/${header} DESTINATION ${CMAKE_BINARY_DIR}/web_include/stb)
endforeach()
target_include_directories(qs_options SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/web_include)

# Where the site goes: the page, the program and its packed assets; any static server can serve it.
set(QS_WEB_SITE_DIR ${CMAKE_BINARY_DIR}/site)

# qs_add_web_program(name [SITE] DIR dir PAGE page.html EXPORTS _f,_g SOURCES source...): a web
# program written as quorlsnake.{js,wasm,data} next to the page (as index.html) in `dir`. SITE
# makes it the installable site: icons, manifest, service worker and precompressed copies.
function(qs_add_web_program name)
  cmake_parse_arguments(W "SITE" "DIR;PAGE;EXPORTS" "SOURCES" ${ARGN})
  add_executable(${name} ${W_SOURCES})
  target_link_libraries(${name} PRIVATE qs_shell qs_platform_web)
  add_dependencies(${name} qs_assets)
  set(js ${CMAKE_SOURCE_DIR}/web/qs_web.js)
  set(bounds_js ${CMAKE_SOURCE_DIR}/web/svg_bounds.js)
  # The assets are packed at link time: a changed picture or list links the program again.
  file(GLOB assets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*.svg ${CMAKE_SOURCE_DIR}/assets/*.txt
       ${CMAKE_SOURCE_DIR}/assets/*.ini)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME quorlsnake SUFFIX ".js"
                        RUNTIME_OUTPUT_DIRECTORY ${W_DIR} LINK_DEPENDS "${js};${bounds_js};${assets}")
  target_link_options(${name} PRIVATE
    -sENVIRONMENT=web
    -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
    -sEXPORTED_FUNCTIONS=_main,_malloc,_free,${W_EXPORTS}
    -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString,FS
    "SHELL:--pre-js ${js}"
    "SHELL:--pre-js ${bounds_js}"
    "SHELL:--preload-file ${QS_ASSET_DIR}@/assets"
    "SHELL:--exclude-file '*CMakeLists.txt'"
    "SHELL:--exclude-file '*cmake_install.cmake'") # the asset folder is a build folder too
  add_custom_command(TARGET ${name} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${W_PAGE} ${W_DIR}/index.html
                     VERBATIM)
  if(W_SITE)
    add_custom_command(TARGET ${name} POST_BUILD
                       COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/web_site.py ${W_DIR} ${CMAKE_SOURCE_DIR}
                       VERBATIM)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
                 "${CMAKE_SOURCE_DIR}/web/sw.js;${CMAKE_SOURCE_DIR}/web/manifest.webmanifest;${CMAKE_SOURCE_DIR}/scripts/web_site.py;${W_PAGE}")
  endif()
endfunction()
