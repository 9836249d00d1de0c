# What `cmake --install` gives a user of the libraries: the public headers, the
# libraries (natively with versioned sonames and an RPATH of their own folder),
# pkg-config files and a CMake package; on Windows stripped binaries with their
# debug info beside them, import libraries for mingw and for MSVC, and the .def
# files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RASTRA_TOLVA_VERSION 1.0.0)
set(rastra_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Rastra)

# ---- Libraries ----------------------------------------------------------------
set(installed_libraries rastra tolva32)
if(NOT WIN32)
  list(APPEND installed_libraries win32compat)
  set_target_properties(rastra PROPERTIES
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  set_target_properties(tolva32 win32compat PROPERTIES
    VERSION ${RASTRA_TOLVA_VERSION} SOVERSION 1)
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
install(FILES include/rastra/win32.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rastra)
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
foreach(pc IN ITEMS rastra tolva32)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${pkgconfig_dir})
endforeach()

# ---- CMake package: find_package(Rastra) gives Rastra::rastra and Rastra::tolva32 ----
install(EXPORT RastraTargets NAMESPACE Rastra:: DESTINATION ${rastra_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/RastraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/RastraConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/RastraConfigVersion.cmake
        DESTINATION ${rastra_cmake_dir})
