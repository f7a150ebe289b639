# The main window's link tests play the agent with the front end's FakeAgent.
file(GLOB zv_chatview_fakes CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../core/fakes/FakeAgent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../core/fakes/FakeAgent.h)
foreach(name main_window_relink_test)
  if(TARGET test_gui_chatview_${name})
    target_sources(test_gui_chatview_${name} PRIVATE ${zv_chatview_fakes})
    target_include_directories(test_gui_chatview_${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core/fakes)
  endif()
endforeach()
