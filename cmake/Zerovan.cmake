# Build helpers shared by every folder.

# Libraries that everything in the shared library may use.
set(ZV_CORE_DEPS
  Qt6::Core Qt6::Network Qt6::Widgets Qt6::Sql Qt6::DBus Qt6::Concurrent
  OpenSSL::Crypto OpenSSL::SSL ZLIB::ZLIB
  PkgConfig::PLIST PkgConfig::PCRE2 PkgConfig::SASL2 PkgConfig::SECRET)

# zv_layer(NAME DIR [DEPS ...]): an object library from every source in DIR
# (recursively). Creates nothing while the folder holds no source yet.
function(zv_layer name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
  if(NOT srcs)
    return()
  endif()
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  zv_source_dir_define(${srcs})
endfunction()

# zv_source_dir_define(SOURCES...): ZV_SOURCE_DIR for the few sources that use
# it. A definition on whole targets would put the clone's path into every
# compile command and keep a fresh clone from hitting ccache.
function(zv_source_dir_define)
  foreach(src ${ARGN})
    if(src MATCHES "\\.cpp$")
      file(STRINGS ${src} uses REGEX "ZV_SOURCE_DIR" LIMIT_COUNT 1)
      if(uses)
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      endif()
    endif()
  endforeach()
endfunction()

# zv_shared_library(NAME LAYERS...): one shared library from the object
# libraries of the given layers (those that exist).
function(zv_shared_library name)
  set(objs)
  set(layers)
  foreach(layer ${ARGN})
    if(TARGET ${layer})
      list(APPEND objs $<TARGET_OBJECTS:${layer}>)
      list(APPEND layers ${layer})
    endif()
  endforeach()
  add_library(${name} SHARED ${objs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ZV_CORE_DEPS})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${name})
endfunction()

# zv_static_library(NAME LINKS LINKS... LAYERS layers...): one static library
# from the object libraries of a program's layers (those that exist).
function(zv_static_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;LAYERS" ${ARGN})
  set(objs)
  foreach(layer ${ARG_LAYERS})
    if(TARGET ${layer})
      list(APPEND objs $<TARGET_OBJECTS:${layer}>)
    endif()
  endforeach()
  if(NOT objs)
    return()
  endif()
  add_library(${name} STATIC ${objs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()
