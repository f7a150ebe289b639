# Two-process tests: the helper program plays the agent (over
# ZerovanCoreAgent), the test plays the front end.
set(ZV_AGENT_HELPERS ${CMAKE_CURRENT_LIST_DIR})

# The common main of the helper programs.
add_library(zv_agenthelpermain STATIC ${ZV_AGENT_HELPERS}/AgentHelperMain.cpp ${ZV_AGENT_HELPERS}/AgentHelperMain.h)
target_link_libraries(zv_agenthelpermain PUBLIC ZerovanCoreAgent)
target_include_directories(zv_agenthelpermain PUBLIC ${ZV_AGENT_HELPERS})

# The front-end fixture of the tests.
add_library(zv_agentharness STATIC ${ZV_AGENT_HELPERS}/AgentProcessHarness.cpp ${ZV_AGENT_HELPERS}/AgentProcessHarness.h)
target_link_libraries(zv_agentharness PUBLIC ZerovanCore zv_testsupport)
target_include_directories(zv_agentharness PUBLIC ${ZV_AGENT_HELPERS})

# zv_add_agent_helper(NAME TEST <test target> DEFINE <macro> SOURCES <files>
#                     [MODEL <files>]): the helper program NAME built from
# SOURCES (in this folder) and MODEL; MODEL is built into the test as well,
# which gets the helper's path as the macro DEFINE and the front-end fixture.
function(zv_add_agent_helper name)
  cmake_parse_arguments(ARG "" "TEST;DEFINE" "SOURCES;MODEL" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${ZV_AGENT_HELPERS}/)
  list(TRANSFORM ARG_MODEL PREPEND ${ZV_AGENT_HELPERS}/)
  add_executable(${name} ${ARG_SOURCES} ${ARG_MODEL})
  target_link_libraries(${name} PRIVATE zv_agenthelpermain)
  zv_test_target(${ARG_TEST} test)
  if(test)
    if(ARG_MODEL)
      target_sources(${test} PRIVATE ${ARG_MODEL})
    endif()
    target_link_libraries(${test} PRIVATE zv_agentharness)
    target_compile_definitions(${test} PRIVATE ${ARG_DEFINE}="$<TARGET_FILE:${name}>")
    add_dependencies(${test} ${name})
  endif()
endfunction()
