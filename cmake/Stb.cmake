# stb_image, the PNG decoder (Debian's libstb-dev), is one header compiled once, by
# common/png_decode.cpp. Its header is copied into the build tree, so that the
# cross build finds it without seeing the rest of the native /usr/include.
if(NOT TARGET stb_image)
  find_file(RASTRA_STB_IMAGE_HEADER stb/stb_image.h PATHS /usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT RASTRA_STB_IMAGE_HEADER)
    message(FATAL_ERROR "stb/stb_image.h not found: install libstb-dev (cmake/install-deps.sh)")
  endif()
  configure_file(${RASTRA_STB_IMAGE_HEADER} ${CMAKE_BINARY_DIR}/stb-include/stb/stb_image.h COPYONLY)
  add_library(stb_image INTERFACE)
  target_include_directories(stb_image SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/stb-include)
endif()
