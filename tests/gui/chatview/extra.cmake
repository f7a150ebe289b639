# The main window's link tests play the agent with the front end's FakeAgent.
foreach(name main_window_relink_test)
  zv_test_target(test_gui_chatview_${name} zv_test)
  if(zv_test)
    target_link_libraries(${zv_test} PRIVATE zv_guifakes)
  endif()
endforeach()
