set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# The tools' header-only libraries (toml++, CLI11) come from the system's packages, but their
# directory /usr/include also holds the Linux C headers, which must never reach this compiler.
# So the cross build sees a small root of its own that links to those libraries alone, with
# package configurations that find_package accepts; the same directory is on the include path
# for code that includes them without asking CMake.
set(RARUR_MINGW_HEADER_ROOT "${CMAKE_BINARY_DIR}/mingw-header-only")

function(RarurOfferHeaderOnly package target headerDir versionFile)
  set(root "${RARUR_MINGW_HEADER_ROOT}")
  if(NOT EXISTS "/usr/include/${headerDir}")
    return()
  endif()
  file(MAKE_DIRECTORY "${root}/include" "${root}/lib/cmake/${package}")
  if(NOT EXISTS "${root}/include/${headerDir}")
    file(CREATE_LINK "/usr/include/${headerDir}" "${root}/include/${headerDir}" SYMBOLIC)
  endif()
  set(version 0)
  if(EXISTS "${versionFile}")
    file(STRINGS "${versionFile}" line REGEX "set\\(PACKAGE_VERSION \"[0-9.]+\"\\)")
    string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" version "${line}")
  endif()
  file(WRITE "${root}/lib/cmake/${package}/${package}Config.cmake"
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES\n"
    "    INTERFACE_INCLUDE_DIRECTORIES \"${root}/include\"\n"
    "    INTERFACE_COMPILE_DEFINITIONS \"${ARGN}\")\n"
    "endif()\n")
  file(WRITE "${root}/lib/cmake/${package}/${package}ConfigVersion.cmake"
    "set(PACKAGE_VERSION \"${version}\")\n"
    "if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
    "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
    "else()\n"
    "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
    "  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)\n"
    "    set(PACKAGE_VERSION_EXACT TRUE)\n"
    "  endif()\n"
    "endif()\n")
endfunction()

RarurOfferHeaderOnly(tomlplusplus tomlplusplus::tomlplusplus toml++
  /usr/lib/x86_64-linux-gnu/cmake/tomlplusplus/tomlplusplusConfigVersion.cmake TOML_HEADER_ONLY=1)
RarurOfferHeaderOnly(CLI11 CLI11::CLI11 CLI /usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)

set(CMAKE_C_FLAGS_INIT "-isystem ${RARUR_MINGW_HEADER_ROOT}/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${RARUR_MINGW_HEADER_ROOT}/include")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 "${RARUR_MINGW_HEADER_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
