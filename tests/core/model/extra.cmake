# The agent side of the two-process mirroring test (and its benchmark): a
# helper program over ZerovanCoreAgent; the test itself plays the front end.
set(ZV_MIRROR_HELPERS ${CMAKE_CURRENT_SOURCE_DIR}/support/helpers)
add_executable(zv_mirror_agent
  ${ZV_MIRROR_HELPERS}/mirror_agent.cpp
  ${ZV_MIRROR_HELPERS}/MirrorModel.cpp
  ${ZV_MIRROR_HELPERS}/MirrorModel.h)
target_include_directories(zv_mirror_agent PRIVATE ${ZV_MIRROR_HELPERS})
target_link_libraries(zv_mirror_agent PRIVATE ZerovanCoreAgent)

if(TARGET test_core_model_mirror_test)
  target_sources(test_core_model_mirror_test PRIVATE
    ${ZV_MIRROR_HELPERS}/MirrorModel.cpp ${ZV_MIRROR_HELPERS}/MirrorModel.h)
  target_include_directories(test_core_model_mirror_test PRIVATE ${ZV_MIRROR_HELPERS})
  target_compile_definitions(test_core_model_mirror_test PRIVATE
    ZV_MIRROR_AGENT="$<TARGET_FILE:zv_mirror_agent>")
  add_dependencies(test_core_model_mirror_test zv_mirror_agent)
endif()

# The agent side of the two-process network test.
add_executable(zv_network_agent
  ${ZV_MIRROR_HELPERS}/network_agent.cpp
  ${ZV_MIRROR_HELPERS}/NetworkTestModel.cpp
  ${ZV_MIRROR_HELPERS}/NetworkTestModel.h)
target_include_directories(zv_network_agent PRIVATE ${ZV_MIRROR_HELPERS})
target_link_libraries(zv_network_agent PRIVATE ZerovanCoreAgent)
if(TARGET test_core_model_network_mirror_test)
  target_sources(test_core_model_network_mirror_test PRIVATE
    ${ZV_MIRROR_HELPERS}/NetworkTestModel.cpp ${ZV_MIRROR_HELPERS}/NetworkTestModel.h)
  target_include_directories(test_core_model_network_mirror_test PRIVATE ${ZV_MIRROR_HELPERS})
  target_compile_definitions(test_core_model_network_mirror_test PRIVATE
    ZV_NETWORK_AGENT="$<TARGET_FILE:zv_network_agent>")
  add_dependencies(test_core_model_network_mirror_test zv_network_agent)
endif()

# The two-process identity test.
include(${CMAKE_CURRENT_LIST_DIR}/identity_helpers.cmake)

# The agent side of the two-process highlights-and-stars test.
add_executable(zv_hs_agent ${ZV_MIRROR_HELPERS}/hs_agent.cpp)
target_link_libraries(zv_hs_agent PRIVATE ZerovanCoreAgent)
if(TARGET test_core_model_hs_mirror_test)
  target_compile_definitions(test_core_model_hs_mirror_test PRIVATE ZV_HS_AGENT="$<TARGET_FILE:zv_hs_agent>")
  add_dependencies(test_core_model_hs_mirror_test zv_hs_agent)
endif()

# The two-process connection, chat and person test.
include(${CMAKE_CURRENT_LIST_DIR}/model_helpers.cmake)
