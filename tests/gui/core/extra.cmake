# The front end's link tests play the agent with a FakeAgent (fakes/) or run
# the real agent program beside them.
file(GLOB_RECURSE zv_gui_core_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src ${zv_gui_core_tests})
  get_filename_component(name ${src} NAME_WE)
  if(TARGET test_gui_core_${name})
    target_link_libraries(test_gui_core_${name} PRIVATE zv_guifakes)
    foreach(program zerovan zerovan-agent)
      if(TARGET ${program})
        add_dependencies(test_gui_core_${name} ${program})
      endif()
    endforeach()
  endif()
endforeach()
