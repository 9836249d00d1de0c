cmake_minimum_required(VERSION 3.20)
# No include runs up the layers: common/ includes only include/ and platform/;
# tolva/ and tools/ include no rastra/ header, and neither includes the other's.
#   cmake -DSOURCE=<tree> -P CheckLayers.cmake
set(rules
    "common:rastra|tolva|tools|tests"
    "tolva:rastra|tools|tests"
    "tools:rastra|tolva|tests"
    "platform:common|rastra|tolva|tools|tests"
    "rastra:tolva|tools|tests")
set(problems "")
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  file(GLOB_RECURSE sources ${SOURCE}/${folder}/*.h ${SOURCE}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^#include \"(${forbidden})/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${SOURCE} ${source})
      list(APPEND problems "${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "includes that run up the layers:\n  ${problems}")
endif()
