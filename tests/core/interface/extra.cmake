# A second program that holds global shortcuts on the tests' X server.
add_executable(zv_shortcut_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/shortcut_probe.cpp)
target_link_libraries(zv_shortcut_probe PRIVATE ZerovanCore PkgConfig::XCB Qt6::Test)
target_include_directories(zv_shortcut_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
zv_test_target(test_core_interface_global_shortcut_x11_test zv_test)
if(zv_test)
  add_dependencies(${zv_test} zv_shortcut_probe)
  target_compile_definitions(${zv_test} PRIVATE
    ZV_SHORTCUT_PROBE="$<TARGET_FILE:zv_shortcut_probe>")
endif()
