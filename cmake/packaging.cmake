# Release packages by component (cpack in a build directory; scripts/package.sh builds them all).
# The driver and the test kit are separate packages whose names say which is which: the driver
# alone is what goes to a plant PC; the test kit carries the simulated card and stand-ins.
#   Windows: rarur-driver-VERSION-windows-x86.zip, rarur-testkit-simulated-card-VERSION-windows-x86.zip
#   Linux:   rarur-driver-VERSION-linux-ARCH.tar.gz, rarur-testkit-simulated-card-..., rarur-dev-...,
#            and the Debian packages rarur-driver, rarur-testkit, rarur-dev
# Each package gets a .sha256 beside it.
set(CPACK_PACKAGE_NAME rarur)
set(CPACK_PACKAGE_VERSION ${RARUR_VERSION})
set(CPACK_PACKAGE_VENDOR "RARUR developers")
set(CPACK_PACKAGE_CONTACT "RARUR developers <rarur@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PROFIBUS FMS/FDL driver for the Talvor host (CIF card)")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES OFF)
set(CPACK_COMPONENTS_ALL driver testkit dev)
set(CPACK_COMPONENT_DRIVER_DESCRIPTION "The driver alone, for a host with a real CIF card")
set(CPACK_COMPONENT_TESTKIT_DESCRIPTION
  "For trying the driver without hardware: zemhost, a simulated CIF card and a stand-in host runtime")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Headers, pkg-config file and CMake package of the host runtime")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(RARUR_PACKAGE_PLATFORM windows-x86)
  # The folders of cmake/install.cmake are the packages' top level already.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENTS_ALL driver testkit)
else()
  set(CPACK_GENERATOR TGZ DEB)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(RARUR_PACKAGE_PLATFORM linux-x86_64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  else()
    set(RARUR_PACKAGE_PLATFORM linux-i686)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME rarur-driver)
  set(CPACK_DEBIAN_TESTKIT_PACKAGE_NAME rarur-testkit)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME rarur-dev)
  # The driver needs a host runtime (the host's, or the test kit's stand-in); development files
  # link against the stand-in.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "rarur-testkit (= ${RARUR_VERSION})")
  # zemhost shell's line editing, where the build linked libedit, and the monitor's Prometheus
  # endpoint, where it linked the system's prometheus-cpp.
  set(RARUR_TESTKIT_DEPENDS)
  if(ZEMHOST_HAVE_LIBEDIT)
    list(APPEND RARUR_TESTKIT_DEPENDS "libedit2")
  endif()
  if(RARUR_PROMETHEUS_SONAME)
    list(APPEND RARUR_TESTKIT_DEPENDS "libprometheus-cpp-pull${RARUR_PROMETHEUS_SONAME}")
  endif()
  if(RARUR_TESTKIT_DEPENDS)
    list(JOIN RARUR_TESTKIT_DEPENDS ", " RARUR_TESTKIT_DEPENDS)
    set(CPACK_DEBIAN_TESTKIT_PACKAGE_DEPENDS "${RARUR_TESTKIT_DEPENDS}")
  endif()
  set(CPACK_DEBIAN_TESTKIT_DESCRIPTION
    "RARUR test kit: for trying the driver without hardware\n zemhost, a simulated CIF card (in /usr/lib/rarur-testkit, off the library path)\n and a stand-in of the host runtime.")
  set(CPACK_DEBIAN_DRIVER_DESCRIPTION "RARUR PROFIBUS FMS/FDL driver for the Talvor host\n The driver library alone, its deployment notes and an example initialization file.")
  set(CPACK_DEBIAN_DEV_DESCRIPTION "RARUR development files\n Public headers, pkg-config file and CMake package of the host runtime.")
endif()

foreach(component driver testkit dev)
  string(TOUPPER ${component} upper)
  set(name rarur-${component})
  if(component STREQUAL "testkit")
    set(name rarur-testkit-simulated-card)
  endif()
  set(CPACK_ARCHIVE_${upper}_FILE_NAME ${name}-${RARUR_VERSION}-${RARUR_PACKAGE_PLATFORM})
endforeach()

include(CPack)
