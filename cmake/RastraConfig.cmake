# find_package(Rastra): the imported targets Rastra::rastra and Rastra::tolva32
# (natively also Rastra::win32compat, the Win32 subset both link). Linking one
# gives its include folder and the libraries it needs. The package's version is
# Rastra's (Rastra_VERSION); Tolva32's is Rastra_TOLVA32_VERSION.
set(Rastra_TOLVA32_VERSION @TOLVA32_VERSION@)
include(${CMAKE_CURRENT_LIST_DIR}/RastraTargets.cmake)
