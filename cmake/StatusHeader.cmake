cmake_minimum_required(VERSION 3.20)
# Writes include/rastra_status.h, the callers' copy of the library's status codes,
# from the one list in rastra/core/status.h: a named constant per code and
# RastraStatusText. CHECK=ON compares instead of writing, for the test that keeps
# the committed header in step with the list.
#   cmake -DLIST=rastra/core/status.h -DOUTPUT=include/rastra_status.h [-DCHECK=ON]
#         -P cmake/StatusHeader.cmake
# One match per row (the rows end in a backslash, which a CMake list would read
# as escaping the separator, so they are matched out of the text, not split).
file(READ ${LIST} list_text)
string(REGEX MATCHALL "\n  X\\([A-Za-z0-9]+, -?[0-9]+, \"[^\"]*\"\\)" rows "${list_text}")
set(constants "")
set(cases "")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^\n  X\\(([A-Za-z0-9]+), (-?[0-9]+), (\"[^\"]*\")\\)")
    message(FATAL_ERROR "cannot read the status row: ${row}")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(code ${CMAKE_MATCH_2})
  set(meaning ${CMAKE_MATCH_3})
  # InvalidParameter -> RASTRA_INVALID_PARAMETER, Need8to32Bit -> RASTRA_NEED_8_TO_32_BIT
  string(REGEX REPLACE "([a-z])([A-Z0-9])" "\\1_\\2" constant "${name}")
  string(REGEX REPLACE "([0-9])([A-Za-z])" "\\1_\\2" constant "${constant}")
  string(TOUPPER "RASTRA_${constant}" constant)
  if(code LESS 0)
    set(value "(${code})")
  else()
    set(value "${code}")
  endif()
  string(APPEND constants "#define ${constant} ${value}\n")
  string(APPEND cases "  case ${constant}: return ${meaning};\n")
endforeach()

set(text "/* Rastra status codes and their meanings, for callers of Rastra and Tolva32.
 *
 * Generated from the library's list of codes (rastra/core/status.h) by
 * cmake/StatusHeader.cmake; a test fails when the two differ. Edit the list,
 * then run: cmake -DLIST=rastra/core/status.h -DOUTPUT=include/rastra_status.h
 *           -P cmake/StatusHeader.cmake
 *
 * Every export that reports a status gives 0 for success or one of the negative
 * codes below; the comment of each export in rastra.h says which it can give.
 * The header stands alone (C99, C11, C++) and needs no library.
 */
#ifndef RASTRA_STATUS_H
#define RASTRA_STATUS_H

${constants}
/* The meaning of a status code, in English lower case without a full stop, as the
 * rastra program prints it: never null; a value that is not a code gives
 * \"unknown status\". Rastra exports the same function by name (@1010) for
 * callers that bind it at run time; a C or C++ caller that wants the export in
 * place of this inline form defines RASTRA_STATUS_TEXT_IMPORT, and rastra.h
 * declares it. */
#ifndef RASTRA_STATUS_TEXT_IMPORT
static inline const char *RastraStatusText(int status) {
  switch (status) {
${cases}  default: return \"unknown status\";
  }
}
#endif

#endif /* RASTRA_STATUS_H */
")

if(CHECK)
  file(READ ${OUTPUT} committed)
  if(NOT committed STREQUAL text)
    message(FATAL_ERROR "${OUTPUT} is not the header made from ${LIST}; regenerate it with\n"
                        "  cmake -DLIST=${LIST} -DOUTPUT=${OUTPUT} -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
else()
  file(WRITE ${OUTPUT} "${text}")
endif()
