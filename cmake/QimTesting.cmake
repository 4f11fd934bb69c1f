# Helpers shared by every test folder.
#
#   qim_add_gtest(NAME SOURCES... LIBS... [TIMEOUT s])
#     A GoogleTest program; each test case becomes its own CTest test (and process), so
#     test cases run in parallel and the process-wide protocol context starts fresh each time.
#
#   qim_add_fuzzer(NAME SOURCES... LIBS... CORPUS dir)
#     A libFuzzer target (LLVMFuzzerTestOneInput). With QIM_FUZZ on clang it links
#     -fsanitize=fuzzer; otherwise a small replay main runs the saved inputs. Either way CTest
#     replays the saved corpus as an ordinary test.
#
#   qim_add_qttest(NAME SOURCES... [LIBS ...] [TIMEOUT s] [LABELS ...] [WRAPPER cmd...])
#     A QtTest program over the application core (qimapp); one CTest test per program, run
#     headless (QT_QPA_PLATFORM=offscreen). WRAPPER runs the program under another command,
#     for example `unshare -i` for a private IPC namespace. Under the sanitizers, the Qt
#     platform plugin's one-time leaks are suppressed (tests/app/qt-lsan.supp).

find_package(GTest REQUIRED)
include(GoogleTest)

set(QIM_DEFAULT_TEST_TIMEOUT 60)

function(qim_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${QIM_DEFAULT_TEST_TIMEOUT})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${A_TIMEOUT})
endfunction()

function(qim_add_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(QIM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # -runs=0: execute every saved input once, then stop.
    add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${A_CORPUS})
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    add_test(NAME ${name}_corpus COMMAND ${name} ${A_CORPUS})
  endif()
  set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300)
endfunction()

function(qim_add_qttest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${QIM_DEFAULT_TEST_TIMEOUT})
  endif()
  find_package(Qt5 COMPONENTS Test REQUIRED)
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE qimapp Qt5::Test ${A_LIBS})
  add_test(NAME ${name} COMMAND ${A_WRAPPER} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(QIM_SANITIZE)
    # Full stacks, so that the suppressions can name the Qt platform plugin's own leaks.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/qt-lsan.supp")
  endif()
endfunction()
