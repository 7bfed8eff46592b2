# The shipped program's size: its link writes a map file, and after each link the build log
# names what each library adds (tools/pe/link_shares.py) and the build fails when the stripped
# program is larger than the limit below. The limit holds the 32-bit program as it ships
# (MinSizeRel, the Windows build's default); other build types and the 64-bit build, made only
# for the Wine tests on kernels without 32-bit support, are reported but not held to it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# 3,000,000 bytes: "3 MB" in its stricter reading (3 MiB would be 3,145,728).
set(LWP_EXE_SIZE_LIMIT 3000000 CACHE STRING "Largest size of the stripped 32-bit program, in bytes")

# lwp_exe_size_report(target): map file, library shares and (32-bit only) the size check.
function(lwp_exe_size_report target)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  set(stripped ${CMAKE_CURRENT_BINARY_DIR}/${target}.stripped)
  target_link_options(${target} PRIVATE -Wl,-Map=${map})
  set(limit)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
    set(limit --limit ${LWP_EXE_SIZE_LIMIT})
  endif()
  # The stripped copy is not named .exe, so the program checks of the build leave it alone.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_STRIP} -o ${stripped} $<TARGET_FILE:${target}>
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/pe/link_shares.py --name ${target}
            ${map} --exe ${stripped} ${limit}
    BYPRODUCTS ${map} ${stripped} VERBATIM)
endfunction()
