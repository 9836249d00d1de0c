cmake_minimum_required(VERSION 3.20)
# Moves an installed binary's debug info into <binary>.debug beside it and strips
# the binary, which keeps a .gnu_debuglink naming the file, so debuggers find it.
#   cmake -DBINARY=... -DOBJCOPY=... -DOBJDUMP=... -P SplitDebug.cmake
execute_process(COMMAND ${OBJDUMP} -h ${BINARY} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
if(sections MATCHES "\\.gnu_debuglink")
  return()  # split already; a second split would empty the .debug file
endif()
get_filename_component(folder ${BINARY} DIRECTORY)
get_filename_component(name ${BINARY} NAME)
foreach(step IN ITEMS "--only-keep-debug;${name};${name}.debug" "--strip-all;${name}"
                      "--add-gnu-debuglink=${name}.debug;${name}")
  execute_process(COMMAND ${OBJCOPY} ${step} WORKING_DIRECTORY ${folder} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJCOPY} ${step} failed for ${BINARY}")
  endif()
endforeach()
message(STATUS "Split debug info: ${BINARY}.debug")
