# Late-bound imports for the Windows programs. Windows looks for a DLL that is not one of its
# KnownDLLs first in the program's own folder; an elevated program started from a Downloads
# folder would run a DLL planted beside it. Such DLLs are bound late instead: the first call of
# each function loads its DLL from the system folder by full path (platform/win32/late_imports.cpp).
#
# lwp_late_imports(target dll...) writes at configure time, for each DLL, the assembly of its
# late-bound imports from the names the toolchain's import library exports
# (tools/pe/late_imports.py generate), and links it into the target. Those objects define the
# import slots and call thunks that the import library would, so every call of the link, ours or a
# library's, goes through a late-bound slot; the link drops the functions nobody calls. After the
# link, the program's delay-import directory is pointed at the descriptors, and the DLLs given are
# written to <program>.late-dlls for the program's check (tools/pe/check_pe.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The tables are assembly, compiled by the C compiler's driver.
enable_language(ASM)

function(lwp_late_imports target)
  set(dir ${CMAKE_BINARY_DIR}/late-imports)
  file(MAKE_DIRECTORY ${dir})
  set(script ${PROJECT_SOURCE_DIR}/tools/pe/late_imports.py)
  string(REGEX REPLACE "-gcc.*$" "" prefix "${CMAKE_C_COMPILER}")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(arch x86_64)
    set(symbol_prefix "")
  else()
    set(arch i686)
    set(symbol_prefix "_")
  endif()
  set(sources ${dir}/markers.s)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} markers --arch ${arch}
                          --out ${dir}/markers.s
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "late imports: cannot write the descriptor markers")
  endif()
  set(dlls "")
  foreach(dll ${ARGN})
    string(TOLOWER ${dll} dll)
    list(APPEND dlls ${dll})
    string(REGEX REPLACE "\\.dll$" "" base ${dll})
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${base}.a
                    OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${import_lib}")
      message(FATAL_ERROR "late imports: no import library for ${dll}")
    endif()
    execute_process(COMMAND ${prefix}-nm -g --defined-only ${import_lib}
                    OUTPUT_FILE ${dir}/${base}.nm RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "late imports: cannot read ${import_lib}")
    endif()
    execute_process(COMMAND ${Python3_EXECUTABLE} ${script} generate --arch ${arch} --dll ${dll}
                            --nm-output ${dir}/${base}.nm --out ${dir}/${base}.s
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "late imports: cannot write the tables of ${dll}")
    endif()
    list(APPEND sources ${dir}/${base}.s)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script}
                                                                  ${PROJECT_SOURCE_DIR}/tools/pe/pe_image.py)
  target_sources(${target} PRIVATE ${sources})
  # The descriptor array's start marker is kept by the garbage collection of sections; it names
  # the end marker, which is kept with it.
  target_link_options(${target} PRIVATE -Wl,--undefined=${symbol_prefix}lwp_late_imports_start)
  string(REPLACE ";" "," dll_list "${dlls}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${script} fill $<TARGET_FILE:${target}> VERBATIM)
  file(GENERATE OUTPUT $<TARGET_FILE:${target}>.late-dlls CONTENT "${dll_list}\n")
endfunction()
