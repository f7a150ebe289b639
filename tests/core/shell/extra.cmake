# A program built on HMApplication, started as first and later instances.
add_executable(zv_shell_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/shell_probe.cpp)
target_link_libraries(zv_shell_probe PRIVATE ZerovanCore)
target_include_directories(zv_shell_probe PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
zv_info_plist(zv_shell_probe NAME "Shell Probe" IDENTIFIER zerovan-shell-probe SCHEMES irc ircs)
zv_test_target(test_core_shell_application_test zv_test)
if(zv_test)
  add_dependencies(${zv_test} zv_shell_probe)
  target_compile_definitions(${zv_test} PRIVATE ZV_SHELL_PROBE="$<TARGET_FILE:zv_shell_probe>")
endif()

# A program started through an autostart entry; it records its arguments.
add_executable(zv_argv_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/argv_probe.cpp)
zv_test_target(test_core_shell_login_item_test zv_test)
if(zv_test)
  add_dependencies(${zv_test} zv_argv_probe)
  target_compile_definitions(${zv_test} PRIVATE ZV_ARGV_PROBE="$<TARGET_FILE:zv_argv_probe>")
endif()

# A program with a taskbar switch, on the tests' X server.
add_executable(zv_dock_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/dock_probe.cpp)
target_link_libraries(zv_dock_probe PRIVATE ZerovanCore Qt6::Test)
zv_test_target(test_core_shell_dock_item_test zv_test)
if(zv_test)
  add_dependencies(${zv_test} zv_dock_probe)
  target_compile_definitions(${zv_test} PRIVATE ZV_DOCK_PROBE="$<TARGET_FILE:zv_dock_probe>")
endif()

# Bundle information with empty values before, between and after others.
zv_test_target(test_core_shell_bundle_info_test zv_test)
if(zv_test)
  zv_info_plist(${zv_test} NAME "Bundle Probe" IDENTIFIER zerovan-bundle-probe
    VALUES ZVHelpURL "" ZVSupportChatURL "" HMFileExtensions "zvr2Style scpt" ZVProbeMiddle "" ZVProbeLast "last value"
      ZVProbeEmptyEnd "")
endif()
