cmake_minimum_required(VERSION 3.20)
# Installs a build into a fresh folder and checks that the tree holds what a user
# of the libraries needs (every file below), and on Windows that the binaries are
# stripped and name their debug files.
#   cmake -DBUILD=... -DPREFIX=... -DWINDOWS=ON|OFF [-DOBJDUMP=...] -P InstallTree.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

set(expected include/rastra.h include/tolva32.h include/rastra_status.h include/rastra/win32.h
    include/rastra/names_begin.h include/rastra/names_end.h
    lib/pkgconfig/rastra.pc lib/pkgconfig/tolva32.pc lib/cmake/Rastra/RastraConfig.cmake
    lib/cmake/Rastra/RastraConfigVersion.cmake lib/cmake/Rastra/RastraTargets.cmake
    share/doc/rastra/README.md share/doc/rastra/CHANGELOG.md share/doc/rastra/api.md
    share/doc/rastra/architecture.md)
if(WINDOWS)
  list(APPEND expected bin/Rastra.dll bin/Tolva32.dll bin/rastra.exe bin/Rastra.dll.debug
       bin/Tolva32.dll.debug bin/rastra.exe.debug lib/libRastra.dll.a lib/libTolva32.dll.a
       lib/Rastra.lib lib/Tolva32.lib lib/Rastra.def lib/Tolva32.def)
else()
  list(APPEND expected bin/rastra include/rastra/platform/win32.h
       include/rastra/platform/win32_standin/types.h include/rastra/platform/win32_standin/memory.h
       include/rastra/platform/win32_standin/api_types.h share/man/man1/rastra.1
       lib/librastra.so lib/librastra.so.1 lib/librastra.so.1.0.4
       lib/libtolva32.so lib/libtolva32.so.1 lib/libtolva32.so.1.0.0
       lib/libwin32compat.so lib/libwin32compat.so.1 lib/libwin32compat.so.1.0.0)
endif()
set(missing "")
foreach(file IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()
if(EXISTS ${PREFIX}/include/rastra/platform/win32_standin/internal.h)
  message(FATAL_ERROR "the platform library's internal header was installed")
endif()

if(WINDOWS)
  foreach(binary Rastra.dll Tolva32.dll rastra.exe)
    execute_process(COMMAND ${OBJDUMP} -h ${PREFIX}/bin/${binary} OUTPUT_VARIABLE sections
                    COMMAND_ERROR_IS_FATAL ANY)
    if(sections MATCHES "\\.debug_" OR NOT sections MATCHES "\\.gnu_debuglink")
      message(FATAL_ERROR "${binary} is not stripped with a debug link")
    endif()
    file(SIZE ${PREFIX}/bin/${binary} size)
    message(STATUS "${binary}: ${size} bytes")
  endforeach()
else()
  execute_process(COMMAND readelf -d ${PREFIX}/lib/libtolva32.so.1.0.0 OUTPUT_VARIABLE dynamic
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*libtolva32\\.so\\.1\\]"
     OR NOT dynamic MATCHES "R(UN)?PATH\\)[^\n]*\\[\\$ORIGIN\\]")
    message(FATAL_ERROR "libtolva32 lacks its soname or its $ORIGIN run path:\n${dynamic}")
  endif()
endif()
# Every file of the tree, with its size.
file(GLOB_RECURSE installed RELATIVE ${PREFIX} LIST_DIRECTORIES false ${PREFIX}/*)
list(SORT installed)
foreach(file IN LISTS installed)
  if(IS_SYMLINK ${PREFIX}/${file})
    file(READ_SYMLINK ${PREFIX}/${file} target)
    message(STATUS "  ${file} -> ${target}")
  else()
    file(SIZE ${PREFIX}/${file} size)
    message(STATUS "  ${file} ${size}")
  endif()
endforeach()
message(STATUS "installed into ${PREFIX}")
