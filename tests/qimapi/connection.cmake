# Dynamic strings, CRC, the context and queue, discovery, the control connection and the
# synchronisation; the last four run against the stand-in machine.
set(QIMAPI_CONN_TESTS ${CMAKE_CURRENT_LIST_DIR})

qim_add_gtest(qimapi_str SOURCES ${QIMAPI_CONN_TESTS}/test_str.cpp LIBS qimapi_internal)
qim_add_gtest(qimapi_crc SOURCES ${QIMAPI_CONN_TESTS}/test_crc.cpp LIBS qimapi_internal)

if(TARGET machine_sim)
  qim_add_gtest(qimapi_context SOURCES ${QIMAPI_CONN_TESTS}/test_context.cpp
    LIBS qimapi_internal machine_sim)
  qim_add_gtest(qimapi_discovery SOURCES ${QIMAPI_CONN_TESTS}/test_discovery.cpp
    LIBS qimapi_internal machine_sim)
  if(EXISTS ${QIMAPI_CONN_TESTS}/test_connection.cpp)
    qim_add_gtest(qimapi_connection SOURCES ${QIMAPI_CONN_TESTS}/test_connection.cpp
      LIBS qimapi_internal machine_sim TIMEOUT 120)
  endif()
  if(EXISTS ${QIMAPI_CONN_TESTS}/test_sync.cpp)
    qim_add_gtest(qimapi_sync SOURCES ${QIMAPI_CONN_TESTS}/test_sync.cpp
      LIBS qimapi_internal machine_sim)
  endif()
endif()
