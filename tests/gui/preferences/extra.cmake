# The Status and Identities pages' tests run the real agent program.
if(TARGET zerovan-agent)
  foreach(name status_pane_test identity_pane_test)
    zv_test_target(test_gui_preferences_${name} zv_test)
    if(zv_test)
      add_dependencies(${zv_test} zerovan-agent)
    endif()
  endforeach()
endif()
