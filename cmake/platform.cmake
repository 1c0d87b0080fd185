# Chooses the pieces that differ between targets; the code itself has no
# platform conditionals.
if(WIN32)
  set(FILECIPHER_PLATFORM win32)
else()
  set(FILECIPHER_PLATFORM posix)
endif()

# Files of any length on 32-bit hosts too: off_t and the file calls of 64
# bits (a no-op where they already are).
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
