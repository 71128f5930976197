# What `cmake --install` puts where, in three components:
#   driver   the driver library alone, its example initialization file, the deployment notes and
#            the licence texts of the compiler runtime linked into it
#   testkit  what lets the driver be tried without hardware: zemhost, the stand-in host runtime,
#            the simulated card library, its tool cifsim and the demo plant (cifsim.toml, which
#            the card takes by itself in the demo folder)
#   dev      the public headers, and the pkg-config file and CMake package of the host runtime
# The simulated card library never goes where a loader looks for the card maker's library: on
# Linux into a directory of its own that nothing searches, on Windows only into the test kit's
# folder, which is never the host's.
include(GNUInstallDirs)

set(RARUR_VERSION 7.50)
set(RARUR_LICENSE_DIR ${CMAKE_BINARY_DIR}/licenses)
set(RARUR_TESTKIT_LICENSE_DIR ${CMAKE_BINARY_DIR}/licenses-testkit)

# The licence texts of what is linked into the files: GCC's runtime (libgcc, and libstdc++ on
# Windows, under the GPL with the GCC Runtime Library Exception) and mingw-w64's start-up code;
# for the test kit also CLI11 (zemhost) and toml++ (the simulated card). Taken from the system's
# packages of the compilers and libraries that built them.
function(RarurCollectLicenses dir)
  file(MAKE_DIRECTORY ${dir})
  foreach(entry ${ARGN})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 name)
    list(GET pair 1 source)
    if(EXISTS ${source})
      configure_file(${source} ${dir}/${name} COPYONLY)
    endif()
  endforeach()
endfunction()

if(WIN32)
  set(RARUR_GCC_COPYRIGHT /usr/share/doc/g++-mingw-w64-i686-win32/copyright)
else()
  file(GLOB RARUR_GCC_COPYRIGHTS /usr/share/doc/gcc-*-base/copyright)
  list(SORT RARUR_GCC_COPYRIGHTS)
  list(POP_BACK RARUR_GCC_COPYRIGHTS RARUR_GCC_COPYRIGHT)
endif()
set(RARUR_RUNTIME_LICENSES
  "gcc-runtime-library-exception.txt=${RARUR_GCC_COPYRIGHT}"
  "GPL-3.txt=/usr/share/common-licenses/GPL-3")
if(WIN32)
  list(APPEND RARUR_RUNTIME_LICENSES "mingw-w64-runtime.txt=/usr/share/doc/mingw-w64-i686-dev/copyright")
endif()
RarurCollectLicenses(${RARUR_LICENSE_DIR} ${RARUR_RUNTIME_LICENSES})
RarurCollectLicenses(${RARUR_TESTKIT_LICENSE_DIR} ${RARUR_RUNTIME_LICENSES}
  "CLI11.txt=/usr/share/doc/libcli11-dev/copyright"
  "tomlplusplus.txt=/usr/share/doc/libtomlplusplus-dev/copyright")

if(WIN32)
  # Two folders that say what they are; copied whole, neither puts a stand-in into the host's.
  set(RARUR_DRIVER_DIR rarur-driver-${RARUR_VERSION}-windows-x86)
  set(RARUR_TESTKIT_DIR rarur-testkit-simulated-card-${RARUR_VERSION}-windows-x86)
  install(TARGETS rarur RUNTIME DESTINATION ${RARUR_DRIVER_DIR} COMPONENT driver)
  install(FILES examples/demo/RARUR01.INT DESTINATION ${RARUR_DRIVER_DIR}/example COMPONENT driver)
  install(FILES doc/deployment.md DESTINATION ${RARUR_DRIVER_DIR} RENAME DEPLOYMENT.md COMPONENT driver)
  install(FILES packaging/README-driver.txt DESTINATION ${RARUR_DRIVER_DIR} RENAME README.txt COMPONENT driver)
  install(DIRECTORY ${RARUR_LICENSE_DIR}/ DESTINATION ${RARUR_DRIVER_DIR}/licenses COMPONENT driver)

  install(TARGETS zemhost cifsim talpro cif32 RUNTIME DESTINATION ${RARUR_TESTKIT_DIR} COMPONENT testkit)
  install(FILES examples/demo/RARUR01.INT examples/demo/cifsim.toml examples/demo/gates.csv
    DESTINATION ${RARUR_TESTKIT_DIR}/demo COMPONENT testkit)
  install(FILES packaging/README-testkit.txt DESTINATION ${RARUR_TESTKIT_DIR} RENAME README.txt COMPONENT testkit)
  install(DIRECTORY ${RARUR_TESTKIT_LICENSE_DIR}/ DESTINATION ${RARUR_TESTKIT_DIR}/licenses COMPONENT testkit)
  set(RARUR_INCLUDE_DIR include/rarur)
else()
  set(RARUR_TESTKIT_LIBDIR ${CMAKE_INSTALL_LIBDIR}/rarur-testkit)
  set(RARUR_DRIVER_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/rarur-driver)
  set(RARUR_TESTKIT_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/rarur-testkit)
  # Installed files find their neighbours relative to themselves, never in the build tree.
  file(RELATIVE_PATH RARUR_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(zemhost PROPERTIES INSTALL_RPATH "\$ORIGIN/${RARUR_BIN_TO_LIB}")
  set_target_properties(talpro cif32 cifsim PROPERTIES INSTALL_RPATH "")
  # zemhost's default driver when none lies beside it: the one in the library directory.
  target_compile_definitions(zemhost_platform PRIVATE ZEMHOST_INSTALLED_DRIVER_DIR="${RARUR_BIN_TO_LIB}")

  install(TARGETS rarur LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT driver NAMELINK_COMPONENT driver)
  install(FILES examples/demo/RARUR01.INT DESTINATION ${RARUR_DRIVER_DOCDIR}/example COMPONENT driver)
  install(FILES doc/deployment.md DESTINATION ${RARUR_DRIVER_DOCDIR} COMPONENT driver)
  install(FILES packaging/README-driver.txt DESTINATION ${RARUR_DRIVER_DOCDIR} RENAME README COMPONENT driver)
  install(DIRECTORY ${RARUR_LICENSE_DIR}/ DESTINATION ${RARUR_DRIVER_DOCDIR}/licenses COMPONENT driver)

  install(TARGETS zemhost cifsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT testkit)
  install(TARGETS talpro LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT testkit)
  install(TARGETS cif32 LIBRARY DESTINATION ${RARUR_TESTKIT_LIBDIR} COMPONENT testkit)
  install(FILES examples/demo/RARUR01.INT examples/demo/cifsim.toml examples/demo/gates.csv
    DESTINATION ${CMAKE_INSTALL_DATADIR}/rarur-testkit/demo COMPONENT testkit)
  install(FILES packaging/README-testkit.txt DESTINATION ${RARUR_TESTKIT_DOCDIR} RENAME README COMPONENT testkit)
  install(DIRECTORY ${RARUR_TESTKIT_LICENSE_DIR}/ DESTINATION ${RARUR_TESTKIT_DOCDIR}/licenses COMPONENT testkit)
  set(RARUR_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/rarur)
endif()

# Development files: headers usable from C and C++, and the host runtime for pkg-config and
# find_package(talpro).
install(FILES include/zem_main.h include/host_records.h host/talpro/talpro.h
  DESTINATION ${RARUR_INCLUDE_DIR} COMPONENT dev)
if(NOT WIN32)
  # Relocatable: the file finds the prefix from where it lies.
  file(RELATIVE_PATH RARUR_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" RARUR_PC_PREFIX "${RARUR_PC_PREFIX}")
  set(RARUR_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(RARUR_PC_INCLUDEDIR ${RARUR_INCLUDE_DIR})
  configure_file(packaging/talpro.pc.in ${CMAKE_BINARY_DIR}/packaging/talpro.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/talpro.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
  include(CMakePackageConfigHelpers)
  configure_package_config_file(packaging/talproConfig.cmake.in ${CMAKE_BINARY_DIR}/packaging/talproConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/talpro PATH_VARS RARUR_INCLUDE_DIR CMAKE_INSTALL_LIBDIR)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/talproConfigVersion.cmake
    VERSION ${RARUR_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/talproConfig.cmake ${CMAKE_BINARY_DIR}/packaging/talproConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/talpro COMPONENT dev)
endif()
