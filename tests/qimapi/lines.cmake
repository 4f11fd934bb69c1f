# Request lines and command functions, reply parsers, display texts, and the reply fuzz target.
set(QIMAPI_TESTS ${CMAKE_CURRENT_LIST_DIR})

qim_add_gtest(qimapi_commands SOURCES ${QIMAPI_TESTS}/test_commands.cpp LIBS qimapi_internal)
qim_add_gtest(qimapi_replies SOURCES ${QIMAPI_TESTS}/test_replies.cpp LIBS qimapi_internal)
qim_add_gtest(qimapi_format SOURCES ${QIMAPI_TESTS}/test_format.cpp LIBS qimapi_internal)

qim_add_fuzzer(qimapi_fuzz_replies
  SOURCES ${QIMAPI_TESTS}/fuzz_replies.cpp
  LIBS qimapi_internal
  CORPUS ${QIMAPI_TESTS}/corpus/replies)
