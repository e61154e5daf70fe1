# The launcher every test runs through (testsupport/TestHome.cpp).
set(DMR_TEST_HOME ${CMAKE_BINARY_DIR}/bin/dmr-test-home)

# dmr_test_code(<target>)
# Test and benchmark code is built to compile quickly, not to run fast or to
# be stepped through: -O1 with line tables, which compiles in about half the
# time of the build's own -O2 with full debug information, so that CI on two
# cores stays within its time. The code under test keeps the build's flags;
# a Release build (the benchmarks' own) is left as it is.
function(dmr_test_code target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
endfunction()

# dmr_add_test(NAME <target> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, registered with CTest case by case. Every test
# runs through dmr-test-home, which gives that one run a private HOME, XDG
# tree, TMPDIR and session bus, removed after it, starts it from a defined
# session (offscreen windows, nothing of the caller's desktop), and ends every
# process the test started when the test ends, so that nothing touches the
# real user's files or desktop, tests running side by side never share one,
# plain ctest runs them as scripts/test does, and nothing outlives its test.
function(dmr_add_test)
  if(NOT DMR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  dmr_test_code(${T_NAME})
  # Nothing fuzzes a test's own code: a fuzz build leaves it uninstrumented.
  if(DMR_BUILD_FUZZ)
    target_compile_options(${T_NAME} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    DMR_TESTDATA_DIR="${DMR_TESTDATA_DIR}"
    DMR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    DMR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Outside DMR_TEST_FOLDERS the program is defined, as other folders name
  # it, but neither built nor run.
  if(DMR_TEST_FOLDERS)
    file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(listed FALSE)
    foreach(folder IN LISTS DMR_TEST_FOLDERS)
      string(FIND "${here}/" "${folder}/" at)
      if(at EQUAL 0)
        set(listed TRUE)
      endif()
    endforeach()
    if(NOT listed)
      set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      return()
    endif()
  endif()
  add_dependencies(${T_NAME} dmr-test-home)
  # CMake 3.29 names the wrapper of test programs TEST_LAUNCHER; before, the
  # emulator property served, which later releases apply to cross builds only.
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
    set_target_properties(${T_NAME} PROPERTIES TEST_LAUNCHER ${DMR_TEST_HOME})
  else()
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR ${DMR_TEST_HOME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Cases are named by their own names: a parameter printed into a name
  # would be a dump of its bytes.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
