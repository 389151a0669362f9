# Start-up steps, the tray and the exit path of the program, and their tests.
add_subdirectory(tray)
target_sources(zelk_app_startup_sequence PRIVATE application_startup.cpp application_exit.cpp first_frame_watch.cpp)
target_link_libraries(zelk_app_startup_sequence PUBLIC zelk_app_startup zelk_app_tray zelk_app_links zelk_window
  zelk_view zelk_app_root zelk_app_blocs zelk_app_services zelk_i18n zelk_ui_theme zelk_animation)
# The order of the steps, and the real steps in the test process (the window's root view, its
# close button, links); one program, as each program of the whole view tree is large.
zelk_add_test(NAME app_startup_sequence_test SOURCES startup_sequence_test.cpp application_startup_test.cpp
  first_frame_watch_test.cpp
  LIBS zelk_app_startup_sequence zelk_channels_host zelk_storage Qt6::Test Qt6::DBus TIMEOUT 120)

# The tray icon file shipped beside the executable, drawn at build time.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tray_icon.ico
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:zelk_tray_icon_generator>
          ${CMAKE_CURRENT_BINARY_DIR}/tray_icon.ico
  DEPENDS zelk_tray_icon_generator VERBATIM)
add_custom_target(zelk_tray_icon_file DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tray_icon.ico)
add_dependencies(zelk_vpn_mobile zelk_tray_icon_file)

# The tray and the exit path with the real engine against the stand-ins.
if(TARGET zelk_fake_backend_launcher AND TARGET fake_vpn_service_support AND TARGET zelk_vpn_plugin)
  zelk_add_test(NAME app_engine_test SOURCES tray/windows_tray_engine_test.cpp application_exit_test.cpp
    LIBS zelk_app_startup_sequence zelk_fake_backend_launcher fake_vpn_service_support zelk_channels_host
         zelk_channels_native zelk_plugin_app nlohmann_json::nlohmann_json Qt6::Test
    TIMEOUT 240)
  if(TARGET app_engine_test)
    add_dependencies(app_engine_test zelk_vpn_plugin fake_xray fake_singbox)
    target_compile_definitions(app_engine_test PRIVATE
      ZELK_VPN_PLUGIN_PATH="$<TARGET_FILE:zelk_vpn_plugin>"
      ZELK_FAKE_XRAY="$<TARGET_FILE:fake_xray>" ZELK_FAKE_SINGBOX="$<TARGET_FILE:fake_singbox>")
    # The tunnel's local ports are fixed: one connecting test at a time.
    set_tests_properties(app_engine_test PROPERTIES RESOURCE_LOCK zelk_tunnel_ports)
  endif()
endif()

# The program on a real X display with a real tray host; skipped where Xvfb or trayer is missing.
find_package(X11 QUIET)
if(X11_FOUND)
  zelk_add_test(NAME app_tray_host_test SOURCES tray_host_test.cpp tray_host_x11_test.cpp
    ${PROJECT_SOURCE_DIR}/testing/support/x11_test_display_posix.cpp
    LIBS Qt6::Gui Qt6::Test zelk_storage ${X11_LIBRARIES} TIMEOUT 180)
  if(TARGET app_tray_host_test)
    target_include_directories(app_tray_host_test PRIVATE ${X11_INCLUDE_DIR})
    target_compile_definitions(app_tray_host_test PRIVATE ZELK_APP_BINARY="$<TARGET_FILE:zelk_vpn_mobile>")
    add_dependencies(app_tray_host_test zelk_vpn_mobile)
  endif()
endif()

# The local run a new user starts, with every stand-in.
zelk_add_test(NAME app_local_run_test SOURCES local_run_test.cpp LIBS Qt6::Network TIMEOUT 600)
if(TARGET app_local_run_test)
  add_dependencies(app_local_run_test zelk_vpn_mobile)
  foreach(_standin zelk_fake_backend fake_vpn_service fake_xray fake_singbox)
    if(TARGET ${_standin})
      add_dependencies(app_local_run_test ${_standin})
    endif()
  endforeach()
  # The local run's backend has its fixed port, and its xray takes the tunnel's.
  set_tests_properties(app_local_run_test PROPERTIES RESOURCE_LOCK "zelk_local_run_ports;zelk_tunnel_ports")
endif()
