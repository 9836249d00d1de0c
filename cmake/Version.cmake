# The versions of the two libraries, read from their one source: the
# <PREFIX>_VERSION_MAJOR/MINOR/PATCH/BUILD lines of the public headers.
#   rastra_header_version(<header> <PREFIX> <variable>) sets <variable> to
#   "major.minor.patch.build" and <variable>_MAJOR ... _BUILD to the parts.
# Also included by scripts (cmake -P), which pass the header's path.
function(rastra_header_version header prefix variable)
  file(STRINGS ${header} lines REGEX "^#define ${prefix}_VERSION_(MAJOR|MINOR|PATCH|BUILD) ")
  set(parts "")
  foreach(part IN ITEMS MAJOR MINOR PATCH BUILD)
    set(value "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define ${prefix}_VERSION_${part} ([0-9]+)$")
        set(value ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(value STREQUAL "")
      message(FATAL_ERROR "${header} lacks #define ${prefix}_VERSION_${part}")
    endif()
    set(${variable}_${part} ${value} PARENT_SCOPE)
    list(APPEND parts ${value})
  endforeach()
  list(JOIN parts "." joined)
  set(${variable} ${joined} PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()

# The copyright string of the version resources.
set(RASTRA_COPYRIGHT "Copyright (C) 2026-2027 The Rastra developers")

# Gives a Windows binary its version resource: rastra_version_resource(<target>
# <version> <file name> <product> <description> VFT_DLL|VFT_APP).
function(rastra_version_resource target version file_name product description file_type)
  string(REPLACE "." ", " RC_COMMAS "${version}")
  set(RC_VERSION ${version})
  set(RC_FILENAME ${file_name})
  get_filename_component(RC_NAME ${file_name} NAME_WE)
  set(RC_PRODUCT ${product})
  set(RC_DESCRIPTION ${description})
  set(RC_FILETYPE ${file_type})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${output} @ONLY)
  target_sources(${target} PRIVATE ${output})
endfunction()
