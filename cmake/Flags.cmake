# Compiler and linker flags shared by every target.

# The arithmetic the libraries fix in double precision must give the same bits on
# both targets: no fused multiply-add, and on 32-bit x86 SSE2 instead of x87.
add_compile_options(-ffp-contract=off -Wall -Wextra -Wno-unused-parameter
                    -Wno-missing-field-initializers)

if(WIN32)
  add_compile_options(-msse2 -mfpmath=sse)
  # Fold libstdc++, libgcc and winpthread into each binary, so the DLLs need
  # nothing beyond the Windows system libraries.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(RASTRA_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every source includes its headers from the top of the tree
# ("platform/win32.h", "include/rastra.h", "rastra/core/dib.h").
include_directories(${PROJECT_SOURCE_DIR})
