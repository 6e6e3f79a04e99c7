# The Debian package of both programs (scripts/package.sh: `cpack -G DEB` on a Release
# build). Dependencies on shared libraries come from dpkg-shlibdeps; the rest are
# named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deskview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "deskview developers")
set(CPACK_PACKAGE_CONTACT "deskview developers <deskview@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and recorder for the VZ-30 USB document camera")
set(CPACK_PACKAGE_DESCRIPTION
    "deskview shows the live picture of a VZ-30 USB document camera, drives the camera
and saves, quick-saves or prints the held picture; deskcap records the picture
into AVI files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The frame stamp and the skin ask for Arial, which Liberation Sans stands in for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")

if(NOT VZ30_USB_ID STREQUAL "")
  # A camera already plugged in gets the new rule at once, not only after replugging.
  string(TOLOWER "${VZ30_USB_ID}" usb_id)
  string(SUBSTRING "${usb_id}" 0 4 VZ30_USB_VENDOR)
  set(maintainer_scripts)
  foreach(script postinst postrm)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/udev_reload.in ${CMAKE_BINARY_DIR}/deb/${script} @ONLY)
    list(APPEND maintainer_scripts ${CMAKE_BINARY_DIR}/deb/${script})
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${maintainer_scripts})
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
