# The agent side of the two-process connection, chat and person test.
add_executable(zv_model_agent
  ${ZV_MIRROR_HELPERS}/model_agent.cpp
  ${ZV_MIRROR_HELPERS}/ModelTwins.cpp
  ${ZV_MIRROR_HELPERS}/ModelTwins.h)
target_include_directories(zv_model_agent PRIVATE ${ZV_MIRROR_HELPERS})
target_link_libraries(zv_model_agent PRIVATE ZerovanCoreAgent)

if(TARGET test_core_model_model_mirror_test)
  target_sources(test_core_model_model_mirror_test PRIVATE
    ${ZV_MIRROR_HELPERS}/ModelTwins.cpp ${ZV_MIRROR_HELPERS}/ModelTwins.h)
  target_include_directories(test_core_model_model_mirror_test PRIVATE ${ZV_MIRROR_HELPERS})
  target_compile_definitions(test_core_model_model_mirror_test PRIVATE
    ZV_MODEL_AGENT="$<TARGET_FILE:zv_model_agent>")
  add_dependencies(test_core_model_model_mirror_test zv_model_agent)
endif()
