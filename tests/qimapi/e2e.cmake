# Commands and notifications end to end against the stand-in machine.
if(TARGET machine_sim)
  qim_add_gtest(qimapi_end_to_end SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_end_to_end.cpp
    LIBS qimapi machine_sim)
  target_include_directories(qimapi_end_to_end PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
