# Fails if a unit compiled for a wider instruction set defines a weak
# (COMDAT) symbol. The linker keeps one copy of each such symbol for the
# whole library, and if it kept the AVX2 or AVX-512 copy of a function other
# code also calls, a CPU without those instructions would fault. The angle
# kernels keep everything in anonymous namespaces to stay clear of this.
# PATTERN names the wide units among OBJECTS (by default every AVX2 and
# AVX-512 unit of lib/simd).
if(NOT DEFINED PATTERN)
  set(PATTERN "simd/[a-z_]*_avx")
endif()
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(object IN LISTS objects)
  if(object MATCHES "${PATTERN}")
    execute_process(COMMAND nm -C ${object} OUTPUT_VARIABLE table)
    string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" weak "${table}")
    if(weak)
      message(FATAL_ERROR "${object} defines weak symbols:\n${weak}")
    endif()
  endif()
endforeach()
