# The Debian package of both programs, made by `cpack -G DEB` in a build folder:
# vardel_<version>_<architecture>.deb, installing under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vardel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert security recorder recordings (*.264) into MP4 files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Vardel turns recordings copied off security recorders (files named *.264: H.264 video\n"
       "frames and G.711 audio in simple records) into standard MP4 files written beside them.\n"
       "The video is copied bit for bit; the sound is encoded as AAC.\n"
       "\n"
       "The package holds the command line converter, vardel, and a desktop dialog, vardel-gui,\n"
       "which file managers offer for recordings and folders.")
set(CPACK_PACKAGE_CONTACT "The Vardel developers <vardel@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian ships programs without their debugging information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; the ones they open at run time are
# added by name (src/CMakeLists.txt works out which).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${VARDEL_LIBAV_PACKAGES}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
