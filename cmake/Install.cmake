# Installing the desktop game where Linux games live, and the Debian package made from the same
# rules (cpack -G DEB in the build folder):
#   bin/quorlsnake                                   the program
#   share/quorlsnake/                                its data: art, fonts, name list, services.ini
#   share/applications/com.quorlsnake.game.desktop   the menu entry
#   share/icons/hicolor/NxN/apps/com.quorlsnake.game.png   icons drawn from the game's art
#   share/metainfo/com.quorlsnake.game.metainfo.xml  the software-centre description
# The program looks for its data in ../share/quorlsnake next to itself (see platform/sdl).
include(GNUInstallDirs)

set(QS_APP_ID com.quorlsnake.game)
set(QS_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)

install(TARGETS quorlsnake RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The data as the build prepares it (the fonts are the build's copies), without cmake's own files
# of that build folder (CMakeFiles/, cmake_install.cmake, CTestTestfile.cmake).
install(DIRECTORY ${QS_ASSET_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorlsnake PATTERN CMakeFiles EXCLUDE
        PATTERN "*.cmake" EXCLUDE)
install(FILES ${QS_DIST_DIR}/${QS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${QS_DIST_DIR}/${QS_APP_ID}.metainfo.xml ${CMAKE_BINARY_DIR}/dist/${QS_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/${QS_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The screenshots the description shows, for software centres that read them from disk.
install(FILES ${CMAKE_SOURCE_DIR}/docs/menu.png ${CMAKE_SOURCE_DIR}/docs/long_snake.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quorlsnake/screenshots)

# Icons at the usual sizes, drawn at build time by tools/icons from the logo and the background.
set(QS_ICON_SIZES 16 24 32 48 64 128 256 512)
set(QS_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(QS_ICON_FILES)
foreach(n ${QS_ICON_SIZES})
  list(APPEND QS_ICON_FILES ${QS_ICON_DIR}/icon-${n}.png)
endforeach()
add_executable(qs_icons ${CMAKE_SOURCE_DIR}/tools/icons/icons.cpp)
target_link_libraries(qs_icons PRIVATE qs_platform qs_canvas_cairo)
add_custom_command(OUTPUT ${QS_ICON_FILES}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${QS_ICON_DIR}
                   COMMAND qs_icons ${CMAKE_SOURCE_DIR}/assets ${QS_ICON_DIR}
                   DEPENDS qs_icons ${CMAKE_SOURCE_DIR}/assets/TitleLogo.svg ${CMAKE_SOURCE_DIR}/assets/BackGroundImg.svg
                   VERBATIM)
add_custom_target(qs_icon_files ALL DEPENDS ${QS_ICON_FILES})
# ./play builds the game's target alone; installing straight after it needs the icons too.
add_dependencies(quorlsnake qs_icon_files)
foreach(n ${QS_ICON_SIZES})
  install(FILES ${QS_ICON_DIR}/icon-${n}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps
          RENAME ${QS_APP_ID}.png)
endforeach()

# The Debian package: its library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlsnake)
set(CPACK_PACKAGE_VENDOR "The QuorlSnake developers")
set(CPACK_PACKAGE_CONTACT "The QuorlSnake developers <games@quorlsnake.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Touch-screen snake arcade game")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Steer a growing snake around a crowded arena: eat pellets to grow,\n boost at the cost of length, and keep clear of the other snakes.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The GL driver is loaded at run time, so no library of it shows up among the dependencies.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1-mesa-dri")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
