# A program started through an autostart entry; it records its arguments.
add_executable(zv_argv_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/argv_probe.cpp)
if(TARGET test_core_shell_login_item_test)
  add_dependencies(test_core_shell_login_item_test zv_argv_probe)
  target_compile_definitions(test_core_shell_login_item_test PRIVATE ZV_ARGV_PROBE="$<TARGET_FILE:zv_argv_probe>")
endif()
