# Script mode: runs GENERATOR twice into WORK and compares each picture it draws with
# the one in ASSETS.
foreach(run 1 2)
  file(REMOVE_RECURSE ${WORK}/${run})
  file(MAKE_DIRECTORY ${WORK}/${run})
  execute_process(COMMAND ${GENERATOR} ${WORK}/${run} RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "make-pictures failed: ${result}")
  endif()
  foreach(n RANGE 1 8)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                    ${WORK}/${run}/picture${n}.pcx ${ASSETS}/picture${n}.pcx
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      message(FATAL_ERROR "run ${run}: picture${n}.pcx differs from assets/picture${n}.pcx")
    endif()
  endforeach()
endforeach()
message(STATUS "make-pictures drew the committed bytes twice")
