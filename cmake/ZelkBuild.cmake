# Shared build rules: warnings, sanitizers and test registration.

add_compile_options(-Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # QCoro's awaiters trip GCC 12's false positives here.
  add_compile_options(-Wno-mismatched-new-delete -Wno-maybe-uninitialized)
endif()

if(ZELK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # A sanitized build links every test program statically against most of the tree, and the
  # sanitizers' descriptors dominate each one: a whole test build ran to some 16 GB and filled
  # the disk. Linked without PIE the descriptors need no dynamic relocations (a quarter of each
  # program), and the debug sections are stored compressed (symbolizers read them as they are);
  # archives are thin, naming the objects instead of copying them. Together about half.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie -Wl,--compress-debug-sections=zlib")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--compress-debug-sections=zlib")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,--compress-debug-sections=zlib")
  foreach(_lang C CXX)
    set(CMAKE_${_lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${_lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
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
  if(WIN32)
    # Run by the Windows suite under Wine (cmake/ZelkWindowsSuite.cmake).
    set_property(GLOBAL APPEND PROPERTY ZELK_WINDOWS_TESTS ${T_NAME})
  endif()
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
