# Build time: the desktop debug build (not the release, web or fuzz builds) compiles every
# library and test program as unity files, a few sources joined into one, so the headers, inline
# functions and templates they share are parsed and generated once a batch and not once a file;
# under the sanitizers that was most of a clean build. -DQS_UNITY_BUILD=OFF compiles file by
# file. Two files of a batch must not define a helper of the same name in an unnamed namespace;
# a source that does can leave its batch with
#   set_source_files_properties(file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The figures and the commands that measure them are in bench/README.md ("Build time").
# Not in release builds: joined files change the optimiser's inlining, and the world's frame
# took 2 to 7 % more instructions so (bench/README.md).
if(EMSCRIPTEN OR QS_FUZZ OR NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(qs_unity_default OFF)
else()
  set(qs_unity_default ON)
endif()
option(QS_UNITY_BUILD "Compile the libraries and tests as unity files" ${qs_unity_default})
set(CMAKE_UNITY_BUILD ${QS_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 6)

# qs_debug_optimise(target): -Og in the debug build, the level meant for debugging (variables and
# stepping kept), with the sanitizers as before; the world's rules at -O0 under them made the
# world tests twice as slow.
function(qs_debug_optimise target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-Og>)
  endif()
endfunction()
