# Test fakes of the IRC engine (tests/agent/engine/fakes), linked into every
# test program of this folder.
if(TARGET zv_agentlib)
  file(GLOB zv_engine_fake_srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/fakes/*.cpp ${CMAKE_CURRENT_LIST_DIR}/fakes/*.h)
  if(zv_engine_fake_srcs)
    add_library(zv_engine_fakes STATIC ${zv_engine_fake_srcs})
    target_include_directories(zv_engine_fakes PUBLIC ${CMAKE_CURRENT_LIST_DIR}/fakes)
    target_link_libraries(zv_engine_fakes PUBLIC ZerovanCoreAgent zv_agentlib zv_testsupport)
    file(GLOB_RECURSE zv_engine_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
    foreach(src ${zv_engine_tests})
      get_filename_component(name ${src} NAME_WE)
      zv_test_target(test_agent_engine_${name} zv_test)
      if(zv_test)
        target_link_libraries(${zv_test} PRIVATE zv_engine_fakes)
      endif()
    endforeach()
  endif()
endif()
