# The Debian package of both programs, made by `cpack -G DEB` in a build folder:
# vardel_<version>_<architecture>.deb, installing under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vardel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert security recorder recordings (*.264) into MP4 files")
# Lines of at most 72 characters: package tools show the description as it is, indented by one.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Vardel turns recordings copied off security recorders (files named\n"
       "*.264: H.264 video frames and G.711 audio in simple records) into\n"
       "standard MP4 files written beside them. The video is copied bit for\n"
       "bit; the sound is encoded as AAC.\n"
       "\n"
       "The package holds the command line converter, vardel, and a desktop\n"
       "dialog, vardel-gui, which file managers offer for recordings and\n"
       "folders.")
set(CPACK_PACKAGE_CONTACT "The Vardel developers <vardel@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian ships programs without their debugging information and without the compiler's notes,
# stripped as its own tools strip them (cmake/DebianStrip.cmake).
set(CPACK_VARDEL_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStrip.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; the ones they open at run time are
# added by name (src/CMakeLists.txt works out which).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${VARDEL_LIBAV_PACKAGES}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
