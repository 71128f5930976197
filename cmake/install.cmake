# What `cmake --install` puts where, in three components:
#   driver   the driver library alone, its example initialization file, the deployment notes and
#            the licence texts of the compiler runtime linked into it
#   testkit  what lets the driver be tried without hardware: zemhost, the stand-in host runtime,
#            the simulated card library, its tool cifsim and the demo plant (cifsim.toml, which
#            the card takes by itself in the demo folder)
#   dev      the public headers, and the pkg-config file and CMake package of the host runtime
# The simulated card library never goes where a loader looks for the card maker's library: on
# Linux into a directory of its own that nothing searches, on Windows only into the test kit's
# folder, which is never the host's. On Linux every library lies in the multiarch directory
# lib/TRIPLET, so that the x86-64 and the i686 build install side by side; the Debian packages
# (packaging/debian/build-debs.sh) are made from these rules.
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
  # The native compiler's (gcc-12-base), not the mingw cross compiler's, which sorts after it.
  file(GLOB RARUR_GCC_COPYRIGHTS /usr/share/doc/gcc-[0-9]*-base/copyright)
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
  # Debian's multiarch directory (lib/x86_64-linux-gnu, lib/i386-linux-gnu), so that the x86-64
  # and the i686 build install side by side.
  set(RARUR_LIBDIR lib)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(RARUR_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
  endif()
  # The driver is a module that a host loads by its path, not a library others link: a directory
  # of its own, which no loader searches, so that only the host that is told the path loads it.
  set(RARUR_DRIVER_MODULE_DIR ${RARUR_LIBDIR}/rarur)
  # The test kit's programs are of one word size each (zemhost loads only a driver of its own),
  # so they lie in the word size's directory, beside the simulated card, which no loader
  # searches either; bin/ holds one launcher, the same file for both builds.
  set(RARUR_TESTKIT_LIBDIR ${RARUR_LIBDIR}/rarur-testkit)
  set(RARUR_DRIVER_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/rarur-driver)
  set(RARUR_TESTKIT_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/rarur-testkit)
  # Installed files find their neighbours relative to themselves, never in the build tree:
  # zemhost the host runtime in the library directory above it.
  set_target_properties(zemhost PROPERTIES INSTALL_RPATH "\$ORIGIN/..")
  set_target_properties(talpro cif32 cifsim PROPERTIES INSTALL_RPATH "")
  # zemhost's default driver when none lies beside it: the installed module.
  file(RELATIVE_PATH RARUR_KIT_TO_DRIVER /${RARUR_TESTKIT_LIBDIR} /${RARUR_DRIVER_MODULE_DIR})
  target_compile_definitions(zemhost_platform PRIVATE ZEMHOST_INSTALLED_DRIVER_DIR="${RARUR_KIT_TO_DRIVER}")
  # The host runtime is a shared library that hosts link: a versioned name, and the unversioned
  # link for the linker in the development files.
  set_target_properties(talpro PROPERTIES VERSION 1.0.0 SOVERSION 1)

  install(TARGETS rarur LIBRARY DESTINATION ${RARUR_DRIVER_MODULE_DIR} COMPONENT driver NAMELINK_COMPONENT driver)
  install(FILES examples/demo/RARUR01.INT DESTINATION ${RARUR_DRIVER_DOCDIR}/example COMPONENT driver)
  install(FILES doc/deployment.md DESTINATION ${RARUR_DRIVER_DOCDIR} COMPONENT driver)
  install(FILES packaging/README-driver.txt DESTINATION ${RARUR_DRIVER_DOCDIR} RENAME README COMPONENT driver)
  install(DIRECTORY ${RARUR_LICENSE_DIR}/ DESTINATION ${RARUR_DRIVER_DOCDIR}/licenses COMPONENT driver)

  install(TARGETS zemhost cifsim RUNTIME DESTINATION ${RARUR_TESTKIT_LIBDIR} COMPONENT testkit)
  install(PROGRAMS packaging/testkit-launcher.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME zemhost COMPONENT testkit)
  install(PROGRAMS packaging/testkit-launcher.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME cifsim COMPONENT testkit)
  install(TARGETS talpro LIBRARY DESTINATION ${RARUR_LIBDIR} COMPONENT testkit NAMELINK_COMPONENT dev)
  install(TARGETS cif32 LIBRARY DESTINATION ${RARUR_TESTKIT_LIBDIR} COMPONENT testkit)
  install(FILES examples/demo/RARUR01.INT examples/demo/cifsim.toml examples/demo/gates.csv
    DESTINATION ${CMAKE_INSTALL_DATADIR}/rarur-testkit/demo COMPONENT testkit)
  install(FILES packaging/README-testkit.txt DESTINATION ${RARUR_TESTKIT_DOCDIR} RENAME README COMPONENT testkit)
  install(DIRECTORY ${RARUR_TESTKIT_LICENSE_DIR}/ DESTINATION ${RARUR_TESTKIT_DOCDIR}/licenses COMPONENT testkit)

  # The manual pages, compressed as installed manual pages are, without a time stamp, so that
  # both builds make the same file (zemhost's bash completion: host/CMakeLists.txt).
  set(RARUR_MAN_PAGES)
  foreach(page zemhost.1 cifsim.1)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/doc/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
      DEPENDS ${CMAKE_SOURCE_DIR}/doc/${page} VERBATIM)
    list(APPEND RARUR_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
  endforeach()
  add_custom_target(rarur_man_pages ALL DEPENDS ${RARUR_MAN_PAGES})
  install(FILES ${RARUR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT testkit)
  set(RARUR_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/rarur)
endif()

# Development files: headers usable from C and C++, and the host runtime for pkg-config and
# find_package(talpro).
install(FILES include/zem_main.h include/zem_codes.h include/host_records.h include/instance_shared.h
  host/talpro/talpro.h
  DESTINATION ${RARUR_INCLUDE_DIR} COMPONENT dev)
if(NOT WIN32)
  # Relocatable: the file finds the prefix from where it lies.
  file(RELATIVE_PATH RARUR_PC_PREFIX /${RARUR_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" RARUR_PC_PREFIX "${RARUR_PC_PREFIX}")
  set(RARUR_PC_LIBDIR ${RARUR_LIBDIR})
  set(RARUR_PC_INCLUDEDIR ${RARUR_INCLUDE_DIR})
  configure_file(packaging/talpro.pc.in ${CMAKE_BINARY_DIR}/packaging/talpro.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/talpro.pc DESTINATION ${RARUR_LIBDIR}/pkgconfig COMPONENT dev)
  include(CMakePackageConfigHelpers)
  configure_package_config_file(packaging/talproConfig.cmake.in ${CMAKE_BINARY_DIR}/packaging/talproConfig.cmake
    INSTALL_DESTINATION ${RARUR_LIBDIR}/cmake/talpro PATH_VARS RARUR_INCLUDE_DIR RARUR_LIBDIR)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/talproConfigVersion.cmake
    VERSION ${RARUR_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/talproConfig.cmake ${CMAKE_BINARY_DIR}/packaging/talproConfigVersion.cmake
    DESTINATION ${RARUR_LIBDIR}/cmake/talpro COMPONENT dev)
endif()
