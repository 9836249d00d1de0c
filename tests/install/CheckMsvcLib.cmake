cmake_minimum_required(VERSION 3.20)
# The MSVC import library names every export of the .def file: an __imp__ entry
# and a thunk for each name (decorated _Name@n for the __stdcall exports).
#   cmake -DLIB=... -DDEF=... -DNM=... -P CheckMsvcLib.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/DefExports.cmake)
rastra_read_def(${DEF} def)
execute_process(COMMAND ${NM} ${LIB} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
set(missing "")
foreach(name IN LISTS def_NAMES)
  if(NOT symbols MATCHES " __imp__${name}(@[0-9]+)?\n" OR NOT symbols MATCHES " _${name}(@[0-9]+)?\n")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${LIB} lacks: ${missing}")
endif()
list(LENGTH def_NAMES count)
message(STATUS "${LIB}: all ${count} exports of ${DEF}")
