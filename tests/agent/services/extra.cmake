# The agent-program tests start zerovan-agent and talk to it through a test
# front end (helpers/LinkTestClient).
if(TARGET zerovan-agent)
  foreach(name agent_program_test link_handshake_test agent_e2e_ngircd_test chat_logs_program_test
               alerts_presence_test highlights_link_test agent_user_paths_ngircd_test secrets_program_test
               dcc_program_test crafted_stored_lists_program_test notifications_test tray_program_test
               durability_program_test link_backlog_program_test server_drop_ngircd_test)
    zv_test_target(test_agent_services_${name} zv_test)
    if(zv_test)
      target_sources(${zv_test} PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/helpers/LinkTestClient.cpp ${CMAKE_CURRENT_LIST_DIR}/helpers/LinkTestClient.h)
      target_include_directories(${zv_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/helpers)
      target_compile_definitions(${zv_test} PRIVATE ZV_AGENT_PROGRAM="$<TARGET_FILE:zerovan-agent>")
      add_dependencies(${zv_test} zerovan-agent)
    endif()
  endforeach()
endif()

# zv_link_client: the same test front end as a command-line program.
if(TARGET zerovan-agent)
  add_executable(zv_link_client ${CMAKE_CURRENT_LIST_DIR}/helpers/link_client_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helpers/LinkTestClient.cpp ${CMAKE_CURRENT_LIST_DIR}/helpers/LinkTestClient.h)
  target_include_directories(zv_link_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/helpers ${PROJECT_SOURCE_DIR})
  target_link_libraries(zv_link_client PRIVATE ZerovanCoreAgent zv_agentlib zv_testsupport Qt6::Test Qt6::Widgets)
  target_compile_definitions(zv_link_client PRIVATE ZV_AGENT_PROGRAM="$<TARGET_FILE:zerovan-agent>")
endif()

# The connection tests of this folder run the engine's connection with the
# fake agent of the engine tests.
if(TARGET zv_engine_fakes)
  foreach(name connection_archive_test connection_restore_ngircd_test)
    zv_test_target(test_agent_services_${name} zv_test)
    if(zv_test)
      target_link_libraries(${zv_test} PRIVATE zv_engine_fakes)
    endif()
  endforeach()
endif()

# The shared sleep inhibitor is checked against the stand-in logind.
zv_test_target(test_agent_services_agent_user_paths_ngircd_test zv_test)
if(zv_test)
  add_dependencies(${zv_test} zv_fake_desktop_bus)
  target_compile_definitions(${zv_test} PRIVATE
    ZV_FAKE_DESKTOP_BUS="$<TARGET_FILE:zv_fake_desktop_bus>")
endif()

# The desktop's notification service and tray watcher, stood in for on a private bus.
foreach(name notifications_test tray_program_test)
  zv_test_target(test_agent_services_${name} zv_test)
  if(zv_test)
    add_dependencies(${zv_test} zv_fake_desktop_bus)
    target_compile_definitions(${zv_test} PRIVATE
      ZV_FAKE_DESKTOP_BUS="$<TARGET_FILE:zv_fake_desktop_bus>")
  endif()
endforeach()
# The X11 tray manager of the tray test speaks xcb.
zv_test_target(test_agent_services_tray_program_test zv_test)
if(zv_test)
  target_link_libraries(${zv_test} PRIVATE PkgConfig::XCB)
endif()
# Sounds, shipped add-ons and auto-away through the agent program.
if(TARGET zerovan-agent)
  foreach(name sound_program_test auto_away_program_test)
    zv_test_target(test_agent_services_${name} zv_test)
    if(zv_test)
      target_sources(${zv_test} PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/helpers/LinkTestClient.cpp ${CMAKE_CURRENT_LIST_DIR}/helpers/LinkTestClient.h)
      target_include_directories(${zv_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/helpers)
      target_compile_definitions(${zv_test} PRIVATE ZV_AGENT_PROGRAM="$<TARGET_FILE:zerovan-agent>"
        ZV_FAKE_DESKTOP_BUS="$<TARGET_FILE:zv_fake_desktop_bus>")
      add_dependencies(${zv_test} zerovan-agent zv_fake_desktop_bus)
    endif()
  endforeach()
endif()
zv_test_target(test_agent_services_auto_away_program_test zv_test)
if(zv_test)
  pkg_check_modules(ZV_TEST_XTST REQUIRED IMPORTED_TARGET xtst x11)
  target_link_libraries(${zv_test} PRIVATE PkgConfig::ZV_TEST_XTST)
endif()
