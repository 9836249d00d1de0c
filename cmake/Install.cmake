# What `cmake --install` gives a user of the libraries: the public headers, the
# libraries (natively with versioned sonames and an RPATH of their own folder),
# pkg-config files and a CMake package; on Windows stripped binaries with their
# debug info beside them, import libraries for mingw and for MSVC, and the .def
# files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(rastra_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Rastra)

# ---- Libraries ----------------------------------------------------------------
set(installed_libraries rastra tolva32)
if(NOT WIN32)
  list(APPEND installed_libraries win32compat)
  # File names and sonames from the headers' version lines: libX.so.MAJOR is the
  # soname, libX.so.MAJOR.MINOR.PATCH the file. The Win32 subset goes with Tolva32's.
  set_target_properties(rastra PROPERTIES
    VERSION ${RASTRA_VERSION_MAJOR}.${RASTRA_VERSION_MINOR}.${RASTRA_VERSION_PATCH}
    SOVERSION ${RASTRA_VERSION_MAJOR})
  set_target_properties(tolva32 win32compat PROPERTIES
    VERSION ${TOLVA32_VERSION_MAJOR}.${TOLVA32_VERSION_MINOR}.${TOLVA32_VERSION_PATCH}
    SOVERSION ${TOLVA32_VERSION_MAJOR})
  # The libraries find each other in their own folder, the program one folder up.
  set_target_properties(${installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(rastra_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
endif()
foreach(library IN LISTS installed_libraries)
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS ${installed_libraries} EXPORT RastraTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS rastra_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- Headers --------------------------------------------------------------------
# rastra.h and tolva32.h reach the Win32 subset through rastra/win32.h: on Windows
# <windows.h>, elsewhere the platform library's headers, installed under
# rastra/platform/ so that the tree needs nothing from the sources.
install(FILES include/rastra.h include/tolva32.h include/rastra_status.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/rastra/win32.h include/rastra/names_begin.h include/rastra/names_end.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastra)
if(NOT WIN32)
  install(FILES platform/win32.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastra/platform)
  file(GLOB platform_headers ${PROJECT_SOURCE_DIR}/platform/win32_standin/*.h)
  list(FILTER platform_headers EXCLUDE REGEX "/internal\\.h$")
  install(FILES ${platform_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastra/platform/win32_standin)
endif()

# ---- Windows: debug info beside the binaries, import libraries, .def files --------
if(WIN32)
  foreach(binary $<TARGET_FILE_NAME:rastra> $<TARGET_FILE_NAME:tolva32> $<TARGET_FILE_NAME:rastra_cli>)
    install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
        -DBINARY=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${binary}
        -DOBJCOPY=${CMAKE_OBJCOPY} -DOBJDUMP=${CMAKE_OBJDUMP} -P \"${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake\"
        COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
  # MSVC import libraries, made beside the mingw ones (see DefExports.cmake).
  install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/$<TARGET_FILE_BASE_NAME:rastra>.lib
                ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/$<TARGET_FILE_BASE_NAME:tolva32>.lib
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The .def files with the __stdcall names decorated, as import-library tools read them.
  install(FILES ${CMAKE_BINARY_DIR}/rastra/rastra-decorated.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RENAME Rastra.def)
  install(FILES ${CMAKE_BINARY_DIR}/tolva/tolva32-decorated.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RENAME Tolva32.def)
endif()

# ---- pkg-config -------------------------------------------------------------------
# The prefix is found from the .pc file's own place, so an unpacked archive works
# wherever it lands.
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${pkgconfig_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
if(WIN32)
  set(PC_RASTRA_LIBS "-lRastra")
  set(PC_TOLVA_LIBS "-lTolva32")
else()
  # The Win32 subset the headers declare (GlobalFree, DeleteObject ...) is the
  # platform library's, so callers link it too.
  set(PC_RASTRA_LIBS "-lrastra -lwin32compat")
  set(PC_TOLVA_LIBS "-ltolva32")
endif()
# How a program finds the libraries when it runs, which linking against them
# does not settle: said in the file, and natively as a variable a build can use
# (pkg-config --variable=rpath rastra).
if(WIN32)
  set(PC_RUNTIME "# At run time a program finds the DLLs (bin/Rastra.dll, bin/Tolva32.dll) beside
# itself or on PATH: ship them in the program's folder.")
else()
  set(PC_RUNTIME "# At run time a program finds the libraries by a run path linked into it,
# -Wl,-rpath,\${libdir} (the rpath variable below), or, for a system prefix,
# through the loader's cache (run ldconfig after installing).
rpath=-Wl,-rpath,\${libdir}")
endif()
foreach(pc IN ITEMS rastra tolva32)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${pkgconfig_dir})
endforeach()

# ---- CMake package: find_package(Rastra) gives Rastra::rastra and Rastra::tolva32 ----
install(EXPORT RastraTargets NAMESPACE Rastra:: DESTINATION ${rastra_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/RastraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
configure_file(${PROJECT_SOURCE_DIR}/cmake/RastraConfig.cmake ${CMAKE_BINARY_DIR}/cmake/RastraConfig.cmake
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/RastraConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/RastraConfigVersion.cmake
        DESTINATION ${rastra_cmake_dir})

# ---- Documents: the reference, the design notes, the README and the changes ----------
set(rastra_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/rastra)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${rastra_doc_dir}
        FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${rastra_doc_dir})

# ---- The tool's manual page, made from its --help texts by running it ---------------
# Natively only: the build cannot run the Windows program, and Windows has no man.
if(NOT WIN32)
  set(rastra_man_page ${CMAKE_BINARY_DIR}/man/rastra.1)
  add_custom_command(OUTPUT ${rastra_man_page}
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:rastra_cli> -DVERSION=${RASTRA_VERSION}
            -DOUTPUT=${rastra_man_page} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS rastra_cli ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Making rastra.1 from the --help texts" VERBATIM)
  add_custom_target(rastra_man_page ALL DEPENDS ${rastra_man_page})
  install(FILES ${rastra_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
