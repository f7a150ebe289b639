# The main window's link tests play the agent with the front end's FakeAgent.
foreach(name main_window_relink_test)
  if(TARGET test_gui_chatview_${name})
    target_link_libraries(test_gui_chatview_${name} PRIVATE zv_guifakes)
  endif()
endforeach()
