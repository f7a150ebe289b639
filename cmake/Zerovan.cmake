# Build helpers shared by every folder.

# Libraries that everything in the shared library may use.
set(ZV_CORE_DEPS
  Qt6::Core Qt6::Network Qt6::Widgets Qt6::Sql Qt6::DBus Qt6::Concurrent
  OpenSSL::Crypto OpenSSL::SSL ZLIB::ZLIB
  PkgConfig::PLIST PkgConfig::PCRE2 PkgConfig::GLIB)
# Libraries opened when their feature is first used (RBLazyLibrary): their
# headers only.
set(ZV_CORE_LAZY_INCLUDES
  $<TARGET_PROPERTY:PkgConfig::SECRET,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:PkgConfig::SASL2,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:PkgConfig::SQLITE3,INTERFACE_INCLUDE_DIRECTORIES>)

# zv_pch(TARGET): the common headers precompiled for TARGET, and its sources
# compiled in batches (one compilation per ZV_UNITY_BATCH sources) when
# ZV_UNITY is on.
function(zv_pch target)
  if(ZV_PCH)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch)
    target_precompile_headers(${target} PRIVATE <QtCommonPch.h>)
  endif()
  zv_unity(${target})
endfunction()

# zv_unity(TARGET): TARGET's sources compile in batches when ZV_UNITY is on,
# except those that cannot share a compilation with others.
function(zv_unity target)
  if(NOT ZV_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_BATCH})
  # GLib's headers must come before Qt's keyword macros (signals, slots), so
  # these sources go alone.
  get_target_property(srcs ${target} SOURCES)
  foreach(src ${srcs})
    if(src MATCHES "\\.cpp$")
      file(STRINGS ${src} glib REGEX "^#include <(libsecret|glib|gio)" LIMIT_COUNT 1)
      if(glib)
        set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
      # Xlib's macros (None, Bool, Status...) would break the sources after it.
      file(STRINGS ${src} xlib REGEX "^#include <X11/" LIMIT_COUNT 1)
      if(xlib)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
      # A source that sets a library's switches before including it cannot
      # follow another that included the library already.
      file(STRINGS ${src} lines REGEX "^#(define|include <)")
      set(defined OFF)
      foreach(line IN LISTS lines)
        if(line MATCHES "^#define")
          set(defined ON)
        elseif(defined AND line MATCHES "^#include <")
          set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
          break()
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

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
  zv_pch(${name})
endfunction()

# The installed layout, relative to the programs' folder: installed programs
# find their libraries (run path), the web module and the resources from
# where they are, so the tree works under any prefix and refers to nothing
# of the build. The shared libraries serve these programs alone, so they go
# with the web module into a folder of their own, off the linker's search
# path. The relative paths are the same in every clone, so the few sources
# that use them still hit ccache from any clone.
set(ZV_INSTALL_PRIVATEDIR ${CMAKE_INSTALL_LIBDIR}/zerovan)
set(ZV_INSTALL_RESOURCESDIR ${CMAKE_INSTALL_DATADIR}/zerovan/resources)
file(RELATIVE_PATH ZV_BIN_TO_PRIVATE ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/zerovan)
file(RELATIVE_PATH ZV_BIN_TO_RESOURCES ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/zerovan/resources)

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
  # Only the programs link it: no development link name.
  install(TARGETS ${name} LIBRARY DESTINATION ${ZV_INSTALL_PRIVATEDIR} NAMELINK_SKIP)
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

# Settings of the maker's services, written into each program's Info.plist;
# empty by default (the programs then leave the matching actions out).
set(ZV_WEBSITE_URL "" CACHE STRING "Maker's web site (HMWebsiteURL)")
set(ZV_UPDATE_FEED_URL "" CACHE STRING "Software-update feed endpoint, https only (HMUpdateFeedURL)")
set(ZV_TICKET_URL "" CACHE STRING "Support-ticket service, https only (HMTicketURL)")
set(ZV_SUPPORT_EMAIL "" CACHE STRING "Support e-mail address (HMSupportEmail)")
set(ZV_SDK_URL "" CACHE STRING "Page of the plug-in and style development kit (ZVSDKURL)")
set(ZV_PROJECT_ID "" CACHE STRING "Project number at the ticket service (HMProjectID)")
set(ZV_BUILD_NUMBER "200" CACHE STRING "Build number (CFBundleVersion), an integer")
option(ZV_BETA "Mark the programs as beta builds (HMBeta)" OFF)

function(zv_plist_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes TEXT to FILE only when it differs, so nothing rebuilds needlessly.
function(zv_write_if_changed file text)
  file(WRITE ${file}.tmp "${text}")
  configure_file(${file}.tmp ${file} COPYONLY)
endfunction()

# zv_info_plist(TARGET NAME <name> IDENTIFIER <id> [UI_ELEMENT] [SCHEMES s...]
#               [VALUES key value ...]): embeds a generated ":/Info.plist" into
# TARGET, read by HMBundleInfo. UI_ELEMENT marks a program without windows of
# its own (LSUIElement); SCHEMES are the URL schemes it is started for; VALUES
# add or replace string entries (tests).
function(zv_info_plist target)
  # PARSE_ARGV and the quoted append keep empty values: dropping one would
  # shift every later key onto the next key's value.
  cmake_parse_arguments(PARSE_ARGV 1 ARG "UI_ELEMENT" "NAME;IDENTIFIER" "SCHEMES;VALUES")
  set(strings
    CFBundleName "${ARG_NAME}"
    CFBundleIdentifier "${ARG_IDENTIFIER}"
    CFBundleVersion "${ZV_BUILD_NUMBER}"
    CFBundleShortVersionString "${PROJECT_VERSION}"
    HMWebsiteURL "${ZV_WEBSITE_URL}"
    HMUpdateFeedURL "${ZV_UPDATE_FEED_URL}"
    HMTicketURL "${ZV_TICKET_URL}"
    HMSupportEmail "${ZV_SUPPORT_EMAIL}"
    ZVSDKURL "${ZV_SDK_URL}")
  if(DEFINED ARG_VALUES)
    list(APPEND strings "${ARG_VALUES}")
  endif()
  list(LENGTH strings n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "zv_info_plist(${target}): VALUES needs a value for every key")
  endif()
  set(body "")
  set(seen "")
  math(EXPR last "${n} - 1")
  # Later pairs replace earlier ones: walk backwards, keep the first seen.
  foreach(i RANGE ${last} 0 -2)
    math(EXPR k "${i} - 1")
    list(GET strings ${k} key)
    list(GET strings ${i} value)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${key})
    zv_plist_escape(value "${value}")
    string(PREPEND body "  <key>${key}</key>\n  <string>${value}</string>\n")
  endforeach()
  if(ZV_PROJECT_ID MATCHES "^[0-9]+$")
    string(APPEND body "  <key>HMProjectID</key>\n  <integer>${ZV_PROJECT_ID}</integer>\n")
  elseif(NOT ZV_PROJECT_ID STREQUAL "")
    zv_plist_escape(id "${ZV_PROJECT_ID}")
    string(APPEND body "  <key>HMProjectID</key>\n  <string>${id}</string>\n")
  endif()
  string(APPEND body "  <key>HMSingleton</key>\n  <true/>\n")
  if(ZV_BETA)
    string(APPEND body "  <key>HMBeta</key>\n  <true/>\n")
  else()
    string(APPEND body "  <key>HMBeta</key>\n  <false/>\n")
  endif()
  if(ARG_UI_ELEMENT)
    string(APPEND body "  <key>LSUIElement</key>\n  <true/>\n")
  endif()
  if(ARG_SCHEMES)
    string(APPEND body "  <key>CFBundleURLTypes</key>\n  <array>\n    <dict>\n"
      "      <key>CFBundleURLName</key>\n      <string>${ARG_IDENTIFIER}</string>\n"
      "      <key>CFBundleURLSchemes</key>\n      <array>\n")
    foreach(scheme ${ARG_SCHEMES})
      string(APPEND body "        <string>${scheme}</string>\n")
    endforeach()
    string(APPEND body "      </array>\n    </dict>\n  </array>\n")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_info)
  zv_write_if_changed(${dir}/Info.plist
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
${body}</dict>
</plist>
")
  zv_write_if_changed(${dir}/Info.qrc
"<RCC>
  <qresource prefix=\"/\">
    <file>Info.plist</file>
  </qresource>
</RCC>
")
  target_sources(${target} PRIVATE ${dir}/Info.qrc)
endfunction()

# zv_moc_only_where_needed(DIR): the programs made in DIR run Qt's code
# generators only when one of their sources asks for them. Most tests and
# benchmarks declare no QObject class, and the generator step and its empty
# compilation were a sixth of a cold build.
function(zv_moc_only_where_needed dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(srcs ${target} SOURCES)
    get_target_property(srcdir ${target} SOURCE_DIR)
    set(needed OFF)
    # Whether a header's generated code goes into the target's collected
    # compilation; when only sources include their own, that file is empty.
    set(header_needs_moc OFF)
    foreach(src ${srcs})
      if(NOT IS_ABSOLUTE ${src})
        set(src ${srcdir}/${src})
      endif()
      if(src MATCHES "\\.(ui|qrc)$")
        set(needed ON)
        continue()
      endif()
      # The generator also reads the header beside a source.
      string(REGEX REPLACE "\\.cpp$" ".h" header ${src})
      foreach(file ${src} ${header})
        if(EXISTS ${file})
          file(STRINGS ${file} qt REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"|#include \"moc_" LIMIT_COUNT 1)
          if(qt)
            set(needed ON)
            if(file MATCHES "\\.h$")
              set(header_needs_moc ON)
            endif()
          endif()
        endif()
      endforeach()
      if(header_needs_moc)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    elseif(NOT header_needs_moc)
      # Loading the precompiled header costs more than the empty file.
      get_target_property(bindir ${target} BINARY_DIR)
      set_source_files_properties(${bindir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
