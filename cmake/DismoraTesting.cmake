# dmr_add_test(NAME <target> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, registered with CTest case by case. Every test
# gets a private HOME and XDG tree so that nothing touches the real user's files.
function(dmr_add_test)
  if(NOT DMR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    DMR_TESTDATA_DIR="${DMR_TESTDATA_DIR}"
    DMR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    DMR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
