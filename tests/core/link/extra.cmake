# The SASL tests run a Cyrus server context of their own: the library itself,
# which the programs only open when a SASL log-in starts.
zv_test_target(test_core_link_sasl_conn_test zv_test)
if(zv_test)
  target_link_libraries(${zv_test} PRIVATE PkgConfig::SASL2)
endif()
