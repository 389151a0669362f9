# Shared build rules: warnings, sanitizers and test registration.

add_compile_options(-Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # QCoro's awaiters trip GCC 12's false positives here.
  add_compile_options(-Wno-mismatched-new-delete -Wno-maybe-uninitialized)
endif()

if(ZELK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# zelk_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [LABELS <labels...>])
# One CTest entry per test binary. The binary's main() creates a QApplication on the
# offscreen platform (testing/support), so tests may use the event loop and widgets.
function(zelk_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ZELK_BUILD_TESTS)
    return()
  endif()
  # A test that names a missing source is a mistake, not a test to leave out quietly.
  foreach(_src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${_src} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_src})
      message(FATAL_ERROR "Test ${T_NAME}: source ${_src} does not exist")
    endif()
  endforeach()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE zelk_test_main ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZELK_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZELK_BINARY_DIR=${PROJECT_BINARY_DIR};ZELK_ASSET_ROOT=${PROJECT_BINARY_DIR}")
  # Tests read pictures from the build's assets folder.
  if(NOT ZELK_PLUGIN_ONLY)
    add_dependencies(${T_NAME} zelk_assets)
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
