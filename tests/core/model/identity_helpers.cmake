# The agent side of the two-process identity test: a helper program over
# ZerovanCoreAgent; the test plays the front end.
set(ZV_IDENTITY_HELPERS ${CMAKE_CURRENT_SOURCE_DIR}/support/helpers)
add_executable(zv_identity_agent
  ${ZV_IDENTITY_HELPERS}/identity_agent.cpp
  ${ZV_IDENTITY_HELPERS}/IdentityModel.cpp
  ${ZV_IDENTITY_HELPERS}/IdentityModel.h)
target_include_directories(zv_identity_agent PRIVATE ${ZV_IDENTITY_HELPERS})
target_link_libraries(zv_identity_agent PRIVATE ZerovanCoreAgent)

if(TARGET test_core_model_identity_mirror_test)
  target_sources(test_core_model_identity_mirror_test PRIVATE
    ${ZV_IDENTITY_HELPERS}/IdentityModel.cpp ${ZV_IDENTITY_HELPERS}/IdentityModel.h)
  target_include_directories(test_core_model_identity_mirror_test PRIVATE ${ZV_IDENTITY_HELPERS})
  target_compile_definitions(test_core_model_identity_mirror_test PRIVATE
    ZV_IDENTITY_AGENT="$<TARGET_FILE:zv_identity_agent>")
  add_dependencies(test_core_model_identity_mirror_test zv_identity_agent)
endif()
