# Chooses the pieces that differ between targets; the code itself has no
# platform conditionals.
if(WIN32)
  set(FILECIPHER_PLATFORM win32)
else()
  set(FILECIPHER_PLATFORM posix)
endif()

# The byte-shuffle engine needs an x86 compiler that can target AVX2, and
# the serial modes' bit-field extract one that can write BMI1; the CPU is
# asked at run time.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(FILECIPHER_SHUFFLE avx2)
  set(FILECIPHER_EXTRACT bmi)
  set(FILECIPHER_REGISTERS x86)
else()
  set(FILECIPHER_SHUFFLE none)
  set(FILECIPHER_EXTRACT none)
  set(FILECIPHER_REGISTERS none)
endif()

# The AVX-512 VBMI engine needs 32 vector registers: 64-bit x86 only.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(FILECIPHER_PERMUTE avx512)
else()
  set(FILECIPHER_PERMUTE none)
endif()

# Files of any length on 32-bit hosts too: off_t and the file calls of 64
# bits (a no-op where they already are).
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
