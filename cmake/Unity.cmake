# Unity builds (-DCMAKE_UNITY_BUILD=ON, which the CI scripts use): a target's
# sources are compiled in batches, each batch one translation unit, so the
# common headers (wx, gtest, the standard library) are parsed once per batch
# instead of once per file. Included after every target exists.
if(NOT CMAKE_UNITY_BUILD)
  return()
endif()

# md_unity_alone(dir file...): sources of dir whose file-local helpers share a
# name with another source of the same target; each is compiled on its own.
function(md_unity_alone dir)
  set(files)
  foreach(f ${ARGN})
    list(APPEND files "${CMAKE_SOURCE_DIR}/${dir}/${f}")
  endforeach()
  set_source_files_properties(${files} DIRECTORY "${CMAKE_SOURCE_DIR}/${dir}"
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

if(MD_BUILD_TESTS)
  md_unity_alone(sources/toolkit/tests files_test.cpp plugins_test.cpp restart_test.cpp
    archivezip_test.cpp inifile_test.cpp ipc_test.cpp stream_test.cpp systeminfo_test.cpp)
endif()


# Targets whose sources still share file-local names across what one batch
# would join: batches of eight, as before.
foreach(t common-ui testsupport toolkit_tests)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES UNITY_BUILD_BATCH_SIZE 8)
  endif()
endforeach()
