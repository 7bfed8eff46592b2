# Delay-loaded imports for the Windows programs. Windows looks for a DLL that is not one of its
# KnownDLLs first in the program's own folder; an elevated program started from a Downloads
# folder would run a DLL planted beside it. Such imports are delay-loaded instead, and the
# program's first act (platform/win32/dll_search.cpp) makes every delay load come from the
# system folder by full path.
#
# lwp_delay_load(target dll...) makes, at configure time, a delay import library
# (libversion_delay.a for version.dll) in <build>/delay-load from the names that the toolchain's
# import library exports, and beside it a linker script named like the import library
# (libversion.a) that puts the delay import library before the toolchain's one. That folder comes
# first in the target's library search, so every -lversion of the link, ours or a library's,
# takes the delay-loaded functions; the toolchain's library still gives what it carries beside
# its imports (libgdiplus.a has a few functions of its own).
function(lwp_delay_load target)
  set(dir ${CMAKE_BINARY_DIR}/delay-load)
  file(MAKE_DIRECTORY ${dir})
  string(REGEX REPLACE "-gcc.*$" "" prefix "${CMAKE_C_COMPILER}")
  set(nm ${prefix}-nm)
  set(dlltool ${prefix}-dlltool)
  foreach(dll ${ARGN})
    string(TOLOWER ${dll} dll)
    string(REGEX REPLACE "\\.dll$" "" base ${dll})
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${base}.a
                    OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${import_lib}")
      message(FATAL_ERROR "delay load: no import library for ${dll}")
    endif()
    set(delay_lib ${dir}/lib${base}_delay.a)
    if(NOT EXISTS ${delay_lib} OR ${import_lib} IS_NEWER_THAN ${delay_lib})
      execute_process(COMMAND ${nm} -g --defined-only ${import_lib}
                      OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "delay load: cannot read ${import_lib}")
      endif()
      # Each imported function has an __imp_ pointer: "__imp_Name" (x86_64) or "__imp__Name@N"
      # (i686, stdcall decorated). The .def lists the decorated names; --kill-at imports the
      # plain ones, as the DLL exports them.
      string(REGEX MATCHALL "__imp_[^\n\r ]+" pointers "${symbols}")
      set(def "LIBRARY ${dll}\nEXPORTS\n")
      set(seen "")
      foreach(pointer ${pointers})
        string(REGEX REPLACE "^__imp_" "" name ${pointer})
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
          string(REGEX REPLACE "^_" "" name ${name})
        endif()
        if(NOT name IN_LIST seen)
          list(APPEND seen ${name})
          string(APPEND def "${name}\n")
        endif()
      endforeach()
      file(WRITE ${dir}/${base}.def "${def}")
      execute_process(COMMAND ${dlltool} --input-def ${dir}/${base}.def --dllname ${dll}
                              --kill-at --output-delaylib ${delay_lib}
                      RESULT_VARIABLE failed ERROR_VARIABLE why)
      if(failed)
        message(FATAL_ERROR "delay load: dlltool failed for ${dll}: ${why}")
      endif()
    endif()
    file(WRITE ${dir}/lib${base}.a "GROUP ( ${delay_lib} ${import_lib} )\n")
  endforeach()
  target_link_directories(${target} BEFORE PRIVATE ${dir})
endfunction()
