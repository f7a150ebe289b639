# The agent sides of the two-process model tests (the mirroring one also
# serves its benchmark); zv_add_agent_helper is in support/helpers.
zv_add_agent_helper(zv_mirror_agent TEST test_core_model_mirror_test DEFINE ZV_MIRROR_AGENT
  SOURCES mirror_agent.cpp MODEL MirrorModel.cpp MirrorModel.h)
zv_add_agent_helper(zv_network_agent TEST test_core_model_network_mirror_test DEFINE ZV_NETWORK_AGENT
  SOURCES network_agent.cpp MODEL NetworkTestModel.cpp NetworkTestModel.h)
zv_add_agent_helper(zv_identity_agent TEST test_core_model_identity_mirror_test DEFINE ZV_IDENTITY_AGENT
  SOURCES identity_agent.cpp MODEL IdentityModel.cpp IdentityModel.h)
zv_add_agent_helper(zv_hs_agent TEST test_core_model_hs_mirror_test DEFINE ZV_HS_AGENT
  SOURCES hs_agent.cpp)
zv_add_agent_helper(zv_model_agent TEST test_core_model_model_mirror_test DEFINE ZV_MODEL_AGENT
  SOURCES model_agent.cpp MODEL ModelTwins.cpp ModelTwins.h)
