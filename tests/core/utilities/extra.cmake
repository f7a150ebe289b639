# Stand-ins for logind and the desktop idle monitors, run on a private bus.
add_executable(zv_fake_desktop_bus ${CMAKE_CURRENT_LIST_DIR}/helpers/fake_desktop_bus.cpp)
target_link_libraries(zv_fake_desktop_bus PRIVATE Qt6::Core Qt6::DBus)
foreach(name test_core_utilities_power_test test_core_utilities_idle_test)
  zv_test_target(${name} zv_test)
  if(zv_test)
    add_dependencies(${zv_test} zv_fake_desktop_bus)
    target_compile_definitions(${zv_test} PRIVATE ZV_FAKE_DESKTOP_BUS="$<TARGET_FILE:zv_fake_desktop_bus>")
  endif()
endforeach()

# A second process for the credential store tests (Secret Service).
add_executable(zv_credential_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/credential_helper.cpp)
target_link_libraries(zv_credential_helper PRIVATE ZerovanCore PkgConfig::SECRET)
zv_test_target(test_core_utilities_credential_store_test zv_test)
if(zv_test)
  add_dependencies(${zv_test} zv_credential_helper)
  target_compile_definitions(${zv_test} PRIVATE
    ZV_CREDENTIAL_HELPER="$<TARGET_FILE:zv_credential_helper>")
endif()

# A program that tunes its heap at start (a restart of itself) or releases
# it; the second copy runs on jemalloc, as the agent does.
# Compiled once: only the allocator linked differs.
add_library(zv_heap_helper_obj OBJECT ${CMAKE_CURRENT_LIST_DIR}/helpers/heap_helper.cpp)
target_link_libraries(zv_heap_helper_obj PRIVATE ZerovanCore)
add_executable(zv_heap_helper $<TARGET_OBJECTS:zv_heap_helper_obj>)
target_link_libraries(zv_heap_helper PRIVATE ZerovanCore)
if(ZV_AGENT_JEMALLOC)
  add_executable(zv_heap_helper_jemalloc $<TARGET_OBJECTS:zv_heap_helper_obj>)
  target_link_libraries(zv_heap_helper_jemalloc PRIVATE ZerovanCore PkgConfig::JEMALLOC)
endif()
zv_test_target(test_core_utilities_heap_test zv_test)
if(zv_test)
  add_dependencies(${zv_test} zv_heap_helper)
  target_compile_definitions(${zv_test} PRIVATE ZV_HEAP_HELPER="$<TARGET_FILE:zv_heap_helper>")
  if(ZV_AGENT_JEMALLOC)
    add_dependencies(${zv_test} zv_heap_helper_jemalloc)
    target_compile_definitions(${zv_test} PRIVATE
      ZV_HEAP_HELPER_JEMALLOC="$<TARGET_FILE:zv_heap_helper_jemalloc>")
  endif()
endif()
