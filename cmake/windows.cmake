# RARUR.DLL: exports ZemMain only; imports err from TALPRO.DLL by name and the card library
# from CIF32DLL.DLL by ordinal, through an import library made from our own definition file.
find_program(RARUR_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
set(RARUR_CIF_IMPORT ${CMAKE_BINARY_DIR}/libcif32dll_import.a)
add_custom_command(OUTPUT ${RARUR_CIF_IMPORT}
  COMMAND ${RARUR_DLLTOOL} -k -d ${CMAKE_SOURCE_DIR}/cmake/cif32dll_import.def -l ${RARUR_CIF_IMPORT}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/cif32dll_import.def)
add_custom_target(cif32dll_import DEPENDS ${RARUR_CIF_IMPORT})

target_sources(rarur PRIVATE ${CMAKE_SOURCE_DIR}/platform/win32/dll_main.cpp ${CMAKE_SOURCE_DIR}/entry/rarur.def)
set_target_properties(rarur PROPERTIES OUTPUT_NAME RARUR PREFIX "" SUFFIX ".DLL")
add_dependencies(rarur cif32dll_import)
target_link_libraries(rarur PRIVATE talpro ${RARUR_CIF_IMPORT})
# ZemMain keeps its plain name whatever calling convention ZEM_CALL selects: --kill-at drops the
# @N that __stdcall adds to the exported name, and the stdcall fixup binds the definition file's
# plain name to the decorated symbol without a warning.
target_link_options(rarur PRIVATE -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp
  -Wl,--kill-at -Wl,--enable-stdcall-fixup)

# A Windows program finds its DLLs beside it: the build directory holds zemhost.exe, RARUR.DLL,
# TALPRO.DLL and CIF32DLL.DLL together, as they are installed.
set_target_properties(talpro cif32 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The host runtime stand-in carries its compiler runtime too, so that the four files run on a
# machine without mingw's DLLs.
target_link_options(talpro PRIVATE -static-libgcc -static-libstdc++)
