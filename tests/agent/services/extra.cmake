# The agent-program tests start zerovan-agent and talk to it through a test
# front end (helpers/LinkTestClient).
if(TARGET zerovan-agent)
  foreach(name agent_program_test link_handshake_test)
    if(TARGET test_agent_services_${name})
      target_sources(test_agent_services_${name} PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/helpers/LinkTestClient.cpp ${CMAKE_CURRENT_LIST_DIR}/helpers/LinkTestClient.h)
      target_include_directories(test_agent_services_${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/helpers)
      target_compile_definitions(test_agent_services_${name} PRIVATE ZV_AGENT_PROGRAM="$<TARGET_FILE:zerovan-agent>")
      add_dependencies(test_agent_services_${name} zerovan-agent)
    endif()
  endforeach()
endif()
