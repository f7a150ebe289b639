# The Status and Identities pages' tests run the real agent program.
if(TARGET zerovan-agent)
  foreach(name status_pane_test identity_pane_test)
    if(TARGET test_gui_preferences_${name})
      add_dependencies(test_gui_preferences_${name} zerovan-agent)
    endif()
  endforeach()
endif()
