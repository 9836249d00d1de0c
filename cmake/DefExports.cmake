# The .def files are the single source of truth for what each library exports.
# On Windows the linker reads them directly; natively a version script made from
# the same list exports exactly those names and hides everything else.

if(WIN32)
  find_program(RASTRA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
               DOC "llvm-dlltool, for the MSVC import libraries (else dlltool makes them)")
endif()

# Reads the export names and ordinals of a .def file into <prefix>_NAMES and
# <prefix>_ORDINALS (parallel lists).
function(rastra_read_def def_file prefix)
  file(STRINGS ${def_file} lines)
  set(names)
  set(ordinals)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[^;@]*@([0-9]+)")
      list(APPEND names ${CMAKE_MATCH_1})
      list(APPEND ordinals ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set(${prefix}_ORDINALS ${ordinals} PARENT_SCOPE)
endfunction()

# Gives a shared library the exports of its .def file on both targets.
# `objects` is the object library whose objects make up the shared library.
function(rastra_def_exports target def_file objects)
  if(WIN32)
    # The exports are __stdcall: the linker reads a copy of the .def with the
    # decorated names and drops the @n again in the export table (--kill-at).
    set(object_list ${CMAKE_CURRENT_BINARY_DIR}/${target}-objects.txt)
    set(decorated ${CMAKE_CURRENT_BINARY_DIR}/${target}-decorated.def)
    file(GENERATE OUTPUT ${object_list} CONTENT "$<JOIN:$<TARGET_OBJECTS:${objects}>,\n>\n")
    add_custom_command(
      OUTPUT ${decorated}
      COMMAND ${CMAKE_COMMAND} -DDEF=${def_file} -DNM=${CMAKE_NM} -DOBJECTS=${object_list}
              -DOUTPUT=${decorated} -P ${PROJECT_SOURCE_DIR}/cmake/DecorateDef.cmake
      DEPENDS ${def_file} ${objects} $<TARGET_OBJECTS:${objects}>
              ${PROJECT_SOURCE_DIR}/cmake/DecorateDef.cmake
      COMMENT "Decorating ${def_file}"
      VERBATIM)
    target_sources(${target} PRIVATE ${decorated})
    target_link_options(${target} PRIVATE -Wl,--kill-at)
    # ld's own import library would lose the decoration too; dlltool's keeps
    # _Name@n for callers and imports the undecorated name.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_DLLTOOL} --def ${decorated} --dllname $<TARGET_FILE_NAME:${target}>
              --output-lib $<TARGET_LINKER_FILE:${target}> --kill-at
      VERBATIM)
    # The MSVC import library (<Name>.lib) from the same decorated list: MSVC
    # callers reference _Name@n too, and -k makes it import the undecorated name.
    set(msvc_lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/$<TARGET_FILE_BASE_NAME:${target}>.lib)
    if(RASTRA_LLVM_DLLTOOL)
      set(msvc_command ${RASTRA_LLVM_DLLTOOL} -m i386 -k -d ${decorated}
                       -D $<TARGET_FILE_NAME:${target}> -l ${msvc_lib})
    else()
      set(msvc_command ${CMAKE_DLLTOOL} --def ${decorated} --dllname $<TARGET_FILE_NAME:${target}>
                       --output-lib ${msvc_lib} --kill-at)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${msvc_command} VERBATIM)
    return()
  endif()
  rastra_read_def(${def_file} def)
  set(script "{\n  global:\n")
  foreach(name IN LISTS def_NAMES)
    string(APPEND script "    ${name};\n")
  endforeach()
  string(APPEND script "  local:\n    *;\n};\n")
  set(map_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${map_file} "${script}")
  target_link_options(${target} PRIVATE -Wl,--version-script=${map_file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map_file})
endfunction()

# Writes a C++ fragment listing a .def file's rows as {"name", ordinal}, for tests.
function(rastra_def_table def_file out_file)
  rastra_read_def(${def_file} def)
  set(text "// Generated from ${def_file}.\n")
  foreach(name ordinal IN ZIP_LISTS def_NAMES def_ORDINALS)
    string(APPEND text "{\"${name}\", ${ordinal}},\n")
  endforeach()
  file(WRITE ${out_file} "${text}")
endfunction()
