# The windows layer's tests play the agent with the front end's FakeAgent
# (tests/gui/core/fakes) or run the real agent program beside them.
file(GLOB_RECURSE zv_windows_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src ${zv_windows_tests})
  get_filename_component(name ${src} NAME_WE)
  zv_test_target(test_gui_windows_${name} zv_test)
  if(zv_test)
    target_link_libraries(${zv_test} PRIVATE zv_guifakes)
    if(TARGET zerovan-agent)
      add_dependencies(${zv_test} zerovan-agent)
    endif()
  endif()
endforeach()
