# pkg-config files for building against the libraries of a build tree from outside it:
# build/lib/pkgconfig/<name>.pc, with every include folder and every library (the host
# platform stand-ins included) that the library's public interface carries, and the
# build's lib/ folder as the run path. Use them with
#   PKG_CONFIG_PATH=build/lib/pkgconfig pkg-config --cflags --libs <name>
# or, in a CMake project, pkg_check_modules(<prefix> IMPORTED_TARGET <name>).

# The libraries (as targets or plain link flags) that linking `target` brings in through
# its public link interface, `target` first, each once.
function(corvexa_link_closure target out)
  set(seen ${${out}})
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  if(target IN_LIST seen OR "interface:${target}" IN_LIST seen)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "STATIC_LIBRARY" OR imported)
    list(APPEND seen ${target})
  else()
    list(APPEND seen "interface:${target}")
  endif()
  get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
  if(deps)
    foreach(dep IN LISTS deps)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      if(TARGET ${dep})
        corvexa_link_closure(${dep} seen)
      elseif(NOT dep MATCHES "^\\$<" AND NOT dep IN_LIST seen)
        list(APPEND seen "${dep}")
      endif()
    endforeach()
  endif()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# A library whose file has no "lib" prefix (the interface libraries are named after their
# packages) gets a link lib<file name> beside it, so that -l<name> finds it: the linker
# and CMake's find_library look for lib<name>.so only. Programs still record the
# library's own soname.
function(corvexa_pkg_config_lib_link target)
  if(TARGET ${target}.lib_link)
    return()
  endif()
  add_custom_target(${target}.lib_link ALL
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_LINKER_FILE_NAME:${target}>
            $<TARGET_LINKER_FILE_DIR:${target}>/lib$<TARGET_LINKER_FILE_NAME:${target}>
    DEPENDS ${target}
    VERBATIM)
endfunction()

# Characters of `text` that a regular expression, or a generator expression around it,
# would read as syntax, escaped.
function(corvexa_literal_regex text out)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" text "${text}")
  string(REPLACE ">" "$<ANGLE-R>" text "${text}")
  string(REPLACE "," "$<COMMA>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

#   corvexa_pkg_config(NAME name TARGET target VERSION version DESCRIPTION text)
function(corvexa_pkg_config)
  cmake_parse_arguments(P "" "NAME;TARGET;VERSION;DESCRIPTION" "" ${ARGN})
  set(closure "")
  corvexa_link_closure(${P_TARGET} closure)
  set(libs "")
  foreach(item IN LISTS closure)
    if(item MATCHES "^interface:")
      continue()
    elseif(TARGET ${item})
      get_target_property(imported ${item} IMPORTED)
      get_target_property(type ${item} TYPE)
      if(imported AND type STREQUAL "INTERFACE_LIBRARY")
        continue()
      elseif(imported)
        string(APPEND libs " $<TARGET_LINKER_FILE:${item}>")
      else()
        # -l<name> with the -L folder, not a file name (-l:FILE): CMake's
        # pkg_check_modules looks each -l up with find_library and links what it finds.
        string(APPEND libs " -l$<TARGET_LINKER_FILE_BASE_NAME:${item}>")
        get_target_property(prefix ${item} PREFIX)
        if(prefix STREQUAL "")
          corvexa_pkg_config_lib_link(${item})
        endif()
      endif()
    elseif(item MATCHES "^-")
      string(APPEND libs " ${item}")
    else()
      string(APPEND libs " -l${item}")
    endif()
  endforeach()
  # The host stand-ins of the platform's headers are system headers, as the platform's own
  # are on a device (native_handle.h, for one, keeps its zero-length array): -isystem, so
  # that a program's warning flags (-pedantic, -Werror) apply to its own code and the
  # library's headers only.
  set(includes "$<TARGET_PROPERTY:${P_TARGET},INTERFACE_INCLUDE_DIRECTORIES>")
  corvexa_literal_regex("${PROJECT_SOURCE_DIR}/platform/" platform)
  set(own "$<FILTER:${includes},EXCLUDE,^${platform}>")
  set(system "$<FILTER:${includes},INCLUDE,^${platform}>")
  set(definitions "$<TARGET_PROPERTY:${P_TARGET},INTERFACE_COMPILE_DEFINITIONS>")
  set(cflags "$<$<BOOL:${own}>:-I$<JOIN:${own}, -I>>")
  string(APPEND cflags "$<$<BOOL:${system}>: -isystem $<JOIN:${system}, -isystem >>")
  string(APPEND cflags "$<$<BOOL:${definitions}>: -D$<JOIN:${definitions}, -D>>")
  set(sanitizers "")
  if(ENABLE_SANITIZERS)
    # A program that loads sanitized libraries must be built with the same runtime.
    set(sanitizers " -fsanitize=address,undefined")
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/lib/pkgconfig/${P_NAME}.pc CONTENT
"libdir=${CMAKE_BINARY_DIR}/lib

Name: ${P_NAME}
Description: ${P_DESCRIPTION}
Version: ${P_VERSION}
Cflags: ${cflags}${sanitizers}
Libs: -L\${libdir} -Wl,-rpath,\${libdir}${libs}${sanitizers}
")
endfunction()
