# Release packages by component (cpack in a build directory; scripts/package.sh builds them all).
# The driver and the test kit are separate packages whose names say which is which: the driver
# alone is what goes to a plant PC; the test kit carries the simulated card and stand-ins.
#   Windows: rarur-driver-VERSION-windows-x86.zip, rarur-testkit-simulated-card-VERSION-windows-x86.zip
#   Linux:   rarur-driver-VERSION-linux-ARCH.tar.gz, rarur-testkit-simulated-card-..., rarur-dev-...
#            (the Debian packages: packaging/debian/)
# Each package gets a .sha256 beside it.
set(CPACK_PACKAGE_NAME rarur)
set(CPACK_PACKAGE_VERSION ${RARUR_VERSION})
set(CPACK_PACKAGE_VENDOR "RARUR developers")
set(CPACK_PACKAGE_CONTACT "RARUR developers <rarur@rarur.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PROFIBUS FMS/FDL driver for the Talvor host (CIF card)")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES OFF)
set(CPACK_COMPONENTS_ALL driver testkit dev)
set(CPACK_COMPONENT_DRIVER_DESCRIPTION "The driver alone, for a host with a real CIF card")
set(CPACK_COMPONENT_TESTKIT_DESCRIPTION
  "For trying the driver without hardware: zemhost, a simulated CIF card and a stand-in host runtime")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Headers, pkg-config file and CMake package of the host runtime")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(RARUR_PACKAGE_PLATFORM windows-x86)
  # The folders of cmake/install.cmake are the packages' top level already.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENTS_ALL driver testkit)
else()
  # The Debian packages are made from the same install rules by packaging/debian/build-debs.sh,
  # with Debian's own tools (dpkg-shlibdeps, dpkg-gencontrol, dpkg-deb).
  set(CPACK_GENERATOR TGZ)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(RARUR_PACKAGE_PLATFORM linux-x86_64)
  else()
    set(RARUR_PACKAGE_PLATFORM linux-i686)
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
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
