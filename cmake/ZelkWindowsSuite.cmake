# The Windows build of the tests (mingw-w64): GoogleTest from Debian's sources, a plain test
# main, and every test program run under Wine through testing/windows/run_under_wine.

set(ZELK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
if(NOT EXISTS ${ZELK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ZELK_GOOGLETEST_SOURCE}: run scripts/setup")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZELK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Not our code: our warnings are not its errors. (Its own build names GTest::gtest and GTest::gmock.)
foreach(_target gtest gmock)
  target_compile_options(${_target} PRIVATE -w)
endforeach()

add_library(zelk_test_main STATIC ${PROJECT_SOURCE_DIR}/testing/windows/gtest_windows_main.cpp)
target_link_libraries(zelk_test_main PUBLIC GTest::gtest GTest::gmock ws2_32 zelk_root_include)
# Self-contained programs: no mingw runtime DLLs to find under Wine.
link_libraries(-static)

set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/testing/windows/run_under_wine)

# Every test program, for the suite's runner (windows_tests.txt in the build folder).
function(zelk_list_windows_tests)
  get_property(_tests GLOBAL PROPERTY ZELK_WINDOWS_TESTS)
  set(_lines "")
  foreach(_test ${_tests})
    string(APPEND _lines "${_test}\t$<TARGET_FILE:${_test}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows_tests.txt CONTENT "${_lines}")
endfunction()
