# Exact, reproducible numerics: no contraction into fused multiply-adds, no
# fast-math, no host-specific instruction sets.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

if(MORVENDIL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A library folder: all .cpp files of the folder (or the SOURCES given), the
# repository root on the include path.
function(morvendil_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()

# A test executable per folder of tests/: every test_*.cpp in it; PROPERTIES
# go to every test it holds.
function(morvendil_test name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(dep IN LISTS ARG_DEPENDS)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${name} needs ${dep}, which is not part of this build")
    endif()
  endforeach()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} morvendil_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    MORVENDIL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MORVENDIL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  if(MORVENDIL_TEST_PRELOAD)
    add_dependencies(${name} morvendil_keep_libraries_loaded)
    list(APPEND ARG_PROPERTIES ENVIRONMENT "LD_PRELOAD=${MORVENDIL_TEST_PRELOAD}")
  endif()
  # The sanitizers slow a test several times over: the loader's fuzz test,
  # whose cases load in children of children, needs some 10 minutes there.
  set(timeout 300)
  if(MORVENDIL_SANITIZE)
    set(timeout 1200)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout} ${ARG_PROPERTIES})
endfunction()
