# The agent's test plug-ins (build/tests/plugins/<Name>.so): Hello and Echo,
# and two libraries the agent must refuse (Foreign: another IID; Plain: no
# plug-in metadata). The plug-in tests install them into the agent's
# Plug-ins folder themselves.
if(TARGET ZerovanCoreAgent AND TARGET zerovan-agent)
  set(zv_plugin_dir ${CMAKE_CURRENT_LIST_DIR})
  set(zv_test_plugins)
  foreach(plugin "Hello;HelloPlugin.cpp;" "Echo;EchoPlugin.cpp;" "Foreign;RefusedPlugin.cpp;ZV_FOREIGN_IID"
               "Plain;RefusedPlugin.cpp;ZV_PLAIN_LIBRARY")
    list(GET plugin 0 name)
    list(GET plugin 1 source)
    list(GET plugin 2 definition)
    add_library(zv_testplugin_${name} MODULE ${zv_plugin_dir}/${source} ${zv_plugin_dir}/TestPlugin.h)
    target_include_directories(zv_testplugin_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${zv_plugin_dir})
    target_link_libraries(zv_testplugin_${name} PRIVATE ZerovanCoreAgent Qt6::Core)
    if(definition)
      target_compile_definitions(zv_testplugin_${name} PRIVATE ${definition})
    endif()
    set_target_properties(zv_testplugin_${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/plugins)
    list(APPEND zv_test_plugins zv_testplugin_${name})
  endforeach()

  foreach(name plugins_program_test scripts_program_test)
    zv_test_target(test_agent_services_${name} zv_test)
    if(zv_test)
      target_sources(${zv_test} PRIVATE
        ${zv_plugin_dir}/../helpers/LinkTestClient.cpp ${zv_plugin_dir}/../helpers/LinkTestClient.h)
      target_include_directories(${zv_test} PRIVATE ${zv_plugin_dir}/../helpers)
      add_dependencies(${zv_test} zerovan-agent ${zv_test_plugins})
    endif()
  endforeach()
endif()
