find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.74 REQUIRED)
pkg_check_modules(QS_LIBPQ REQUIRED IMPORTED_TARGET libpq)
pkg_check_modules(QS_HIREDIS REQUIRED IMPORTED_TARGET hiredis)

# The numbered schema steps, built into the program.
file(GLOB qs_migration_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/migrations/*.sql)
list(SORT qs_migration_files)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/migrations.cpp
  COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_CURRENT_BINARY_DIR}/migrations.cpp -P
          ${CMAKE_CURRENT_SOURCE_DIR}/embed_migrations.cmake ${qs_migration_files}
  DEPENDS ${qs_migration_files} ${CMAKE_CURRENT_SOURCE_DIR}/embed_migrations.cmake
  COMMENT "Building the schema steps into the server")

add_library(qs_server_ops STATIC score_store.cpp assignment.cpp room_directory.cpp fleet.cpp tls.cpp match_lobby.cpp ${CMAKE_CURRENT_BINARY_DIR}/migrations.cpp)
target_link_libraries(qs_server_ops PUBLIC qs_options qs_net Threads::Threads OpenSSL::SSL OpenSSL::Crypto Boost::headers
                                           PkgConfig::QS_LIBPQ PkgConfig::QS_HIREDIS)
