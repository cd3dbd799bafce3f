# Helpers that keep every subsystem a static library whose headers are only visible
# to the libraries that link it. Each library gets a private include root holding a
# link to its own source folder, so "#include "cdb/MsgBuffer.h"" only compiles in a
# library that depends on cdb: a dependency pointing the wrong way fails the build.

set(KORVO_INCLUDE_ROOT "${CMAKE_BINARY_DIR}/include")

function(korvo_include_root lib srcdir incname)
  set(root "${KORVO_INCLUDE_ROOT}/${lib}")
  get_filename_component(parent "${root}/${incname}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${srcdir}" "${root}/${incname}" SYMBOLIC)
  set(KORVO_LAST_ROOT "${root}" PARENT_SCOPE)
endfunction()

# korvo_library(NAME lib DIR src/<dir> [INCLUDE_AS <name>] [RECURSE] [EXCLUDE regex...] DEPS ...)
function(korvo_library)
  cmake_parse_arguments(K "RECURSE" "NAME;DIR;INCLUDE_AS" "DEPS;EXCLUDE" ${ARGN})
  set(dir "${CMAKE_SOURCE_DIR}/${K_DIR}")
  if(K_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  endif()
  foreach(ex IN LISTS K_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT K_INCLUDE_AS)
    string(REGEX REPLACE "^src/" "" K_INCLUDE_AS "${K_DIR}")
  endif()
  if(srcs)
    add_library(${K_NAME} STATIC ${srcs})
    set(vis PUBLIC)
  else()
    add_library(${K_NAME} INTERFACE)
    set(vis INTERFACE)
  endif()
  korvo_include_root(${K_NAME} "${dir}" "${K_INCLUDE_AS}")
  target_include_directories(${K_NAME} ${vis} "${KORVO_LAST_ROOT}")
  if(K_DEPS)
    target_link_libraries(${K_NAME} ${vis} ${K_DEPS})
  endif()
endfunction()

# korvo_test(NAME exe DIR tests/<dir> DEPS ...): one GoogleTest executable per folder.
function(korvo_test)
  cmake_parse_arguments(K "" "NAME;DIR;TIMEOUT" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${K_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${K_NAME} ${srcs})
  target_include_directories(${K_NAME} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${K_NAME} PRIVATE ${K_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${K_NAME} PRIVATE
    KORVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KORVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # A suite whose tests take long under the sanitizers gives its own time limit.
  set(_timeout)
  if(K_TIMEOUT)
    set(_timeout TIMEOUT ${K_TIMEOUT})
  endif()
  gtest_discover_tests(${K_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${_timeout})
endfunction()
