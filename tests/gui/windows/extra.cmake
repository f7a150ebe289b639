# The windows layer's tests play the agent with the front end's FakeAgent
# (tests/gui/core/fakes) or run the real agent program beside them.
file(GLOB_RECURSE zv_windows_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src ${zv_windows_tests})
  get_filename_component(name ${src} NAME_WE)
  if(TARGET test_gui_windows_${name})
    target_link_libraries(test_gui_windows_${name} PRIVATE zv_guifakes)
    if(TARGET zerovan-agent)
      add_dependencies(test_gui_windows_${name} zerovan-agent)
    endif()
  endif()
endforeach()
