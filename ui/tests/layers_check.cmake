# Inside the UI library every include goes down the layers:
#   core < skin < controls < framework
# A file of one layer may include the skinui/ headers of its own layer and of
# those below it, never one of a layer above.
#   cmake -D UI_ROOT=<the ui folder> -P layers_check.cmake
# Lists every wrong include and fails when there is one.
if(NOT UI_ROOT)
  message(FATAL_ERROR "UI_ROOT is not set")
endif()
get_filename_component(UI_ROOT "${UI_ROOT}" ABSOLUTE)

set(layers core skin controls framework)

# Which layer each public header belongs to.
foreach(layer IN LISTS layers)
  file(GLOB headers RELATIVE "${UI_ROOT}/${layer}/include/skinui" "${UI_ROOT}/${layer}/include/skinui/*.h")
  foreach(header IN LISTS headers)
    if(DEFINED owner_${header})
      message(SEND_ERROR "skinui/${header} is in both ${owner_${header}} and ${layer}")
    endif()
    set(owner_${header} ${layer})
  endforeach()
endforeach()

set(wrong 0)
set(rank 0)
foreach(layer IN LISTS layers)
  set(rank_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files
    "${UI_ROOT}/${layer}/include/*.h" "${UI_ROOT}/${layer}/src/*.h" "${UI_ROOT}/${layer}/src/*.cpp"
    "${UI_ROOT}/${layer}/bench/*.cpp" "${UI_ROOT}/${layer}/fuzz/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]skinui/[^>\"]+[>\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^<\"]*[<\"]skinui/([^>\"]+)[>\"].*$" "\\1" header "${line}")
      if(NOT DEFINED owner_${header})
        continue()  # not a header of the library
      endif()
      set(to ${owner_${header}})
      if(rank_${to} GREATER rank_${layer})
        file(RELATIVE_PATH where "${UI_ROOT}" "${file}")
        message("${where} includes skinui/${header} of ${to}, a layer above ${layer}")
        math(EXPR wrong "${wrong} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} include(s) against the layers core < skin < controls < framework")
endif()
message("the UI layers include downwards only")
