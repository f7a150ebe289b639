# The windows' link tests play the agent with the FakeAgent of tests/gui/core
# or run the real agent program.
file(GLOB zv_gui_windows_fakes CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../core/fakes/FakeAgent.*)
foreach(name binder_test)
  if(TARGET test_gui_windows_${name})
    target_sources(test_gui_windows_${name} PRIVATE ${zv_gui_windows_fakes})
    target_include_directories(test_gui_windows_${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core/fakes)
  endif()
endforeach()
foreach(name binder_agent_test)
  if(TARGET test_gui_windows_${name} AND TARGET zerovan-agent)
    add_dependencies(test_gui_windows_${name} zerovan-agent)
  endif()
endforeach()
