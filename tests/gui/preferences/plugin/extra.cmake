# The plug-in page library of the preferences tests
# (build/tests/plugins/WeatherPane.so); the tests copy it into a plug-in.
if(TARGET zv_guilib)
  add_library(zv_testpane_weather MODULE ${CMAKE_CURRENT_LIST_DIR}/WeatherPane.cpp)
  target_include_directories(zv_testpane_weather PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(zv_testpane_weather PRIVATE Qt6::Widgets)
  set_target_properties(zv_testpane_weather PROPERTIES PREFIX "" OUTPUT_NAME WeatherPane
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/plugins)
  zv_test_target(test_gui_preferences_plugin_pane_test zv_test)
  if(zv_test)
    add_dependencies(${zv_test} zv_testpane_weather)
  endif()
endif()
# The Styles page's test with the real agent program.
zv_test_target(test_gui_preferences_styles_pane_agent_test zv_test)
if(zv_test AND TARGET zerovan-agent)
  add_dependencies(${zv_test} zerovan-agent)
endif()
