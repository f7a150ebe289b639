# The read-only resources beside the installed programs (the desktop file goes
# to the applications folder instead).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${ZV_INSTALL_RESOURCESDIR}
  PATTERN zerovan.desktop EXCLUDE)

# The build tree mirrors that layout with a link to the clone's resources, so
# the programs, tests and benchmarks built here (each one folder below the
# top) find them the way installed programs find theirs.
get_filename_component(zv_build_resources ${PROJECT_BINARY_DIR}/bin/${ZV_BIN_TO_RESOURCES} ABSOLUTE)
get_filename_component(zv_build_resources_parent ${zv_build_resources} DIRECTORY)
file(MAKE_DIRECTORY ${zv_build_resources_parent})
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/resources ${zv_build_resources} SYMBOLIC)

# The Debian package (`cpack -G DEB` in a build folder), made from the same
# install rules. dpkg-shlibdeps finds the libraries the programs link; what
# they load by name at run time no link shows, so it is listed here: the web
# engine's helper process, the Qt plug-ins for the log store and the TIFF
# images, the icon theme the icons fall back to, and the libraries opened when
# their feature is first used (the log store, SASL, the Secret Service,
# sounds).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zerovan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IRC client with a background agent")
set(CPACK_PACKAGE_DESCRIPTION "Zerovan Agent is a background process that owns every IRC connection, the
logs, DCC transfers, alerts and scripts; Zerovan is the windowed front end
that mirrors it over an authenticated link on 127.0.0.1 and shows the chats
with styles.")
if(ZV_SUPPORT_EMAIL)
  set(CPACK_PACKAGE_CONTACT "Zerovan <${ZV_SUPPORT_EMAIL}>")
else()
  set(CPACK_PACKAGE_CONTACT "Zerovan")
endif()
if(ZV_WEBSITE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZV_WEBSITE_URL})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6webenginecore6-bin, libqt6sql6-sqlite, qt6-image-formats-plugins, adwaita-icon-theme, libsqlite3-0, libsasl2-2, libsecret-1-0, libasound2, libsndfile1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary, libsasl2-modules, xdg-utils")
include(CPack)
