# The installed-copy test installs the build it belongs to: the programs must
# be built, and it runs the build's own cmake and objcopy.
zv_test_target(test_install_installed_programs_test zv_test)
if(zv_test)
  add_dependencies(${zv_test} zerovan zerovan-agent zerovan-web)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/installed_programs_test.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    ZV_CMAKE_COMMAND="${CMAKE_COMMAND}" ZV_OBJCOPY="${CMAKE_OBJCOPY}")
endif()
