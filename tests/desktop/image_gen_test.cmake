# cmake -DGENERATOR=... -DCOMPARE=... -DKEPT=... -DWORK=... -P image_gen_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/out)
file(WRITE ${WORK}/plain-file "")

function(expect_refusal label)
  execute_process(COMMAND ${GENERATOR} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT rc EQUAL 2)
    message(FATAL_ERROR "${label}: exit ${rc}, expected 2")
  endif()
  if(NOT err MATCHES "qim-image-gen: .*usage: qim-image-gen --out DIR")
    message(FATAL_ERROR "${label}: no clear message: ${err}")
  endif()
endfunction()

expect_refusal("no arguments")
expect_refusal("unknown option" --size 3)
expect_refusal("option without value" --out)
expect_refusal("empty folder name" --out "")
expect_refusal("missing folder" --out ${WORK}/absent)
expect_refusal("a file, not a folder" --out ${WORK}/plain-file)
expect_refusal("folder given twice" --out ${WORK}/out --out ${WORK}/out)
expect_refusal("stray argument" --out ${WORK}/out extra)

# A refused run leaves nothing behind: the work folder holds only what the test made.
file(GLOB_RECURSE stray RELATIVE ${WORK} ${WORK}/*)
if(NOT stray STREQUAL "plain-file")
  message(FATAL_ERROR "refused runs wrote files: ${stray}")
endif()

# Given a relative folder with dots in it, every file still lands in that folder and nowhere else.
file(MAKE_DIRECTORY ${WORK}/nested/deeper)
execute_process(COMMAND ${GENERATOR} --out nested/deeper/../deeper WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generating failed (${rc}): ${err}")
endif()
file(GLOB_RECURSE made RELATIVE ${WORK}/nested ${WORK}/nested/*)
file(GLOB_RECURSE kept RELATIVE ${KEPT} ${KEPT}/*)
list(TRANSFORM kept PREPEND "deeper/")
list(SORT made)
list(SORT kept)
if(NOT made STREQUAL kept)
  message(FATAL_ERROR "generated set differs from the kept images\n generated: ${made}\n kept: ${kept}")
endif()
list(LENGTH made count)
message(STATUS "${count} images, the same names as the kept set")

# Same names is not yet the same drawing: each image must match its kept one pixel by pixel,
# within the few steps by which another machine's painter may round.
execute_process(COMMAND ${COMPARE} ${KEPT} ${WORK}/nested/deeper
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generated images differ from the kept ones (${rc}):\n${out}${err}")
endif()
message(STATUS "${count} images, drawn alike to the kept set")
