# Makes the Windows zip with cpack and checks that it holds exactly one
# folder with both programs, the ports example and the texts.
# cmake -DCPACK=... -DBUILD=... -DNAME=... -P check_zip.cmake
execute_process(COMMAND ${CPACK} -G ZIP WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE made OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
set(zip ${BUILD}/${NAME}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "no ${zip}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} RESULT_VARIABLE listed OUTPUT_VARIABLE entries)
string(REPLACE "\n" ";" entries "${entries}")
list(FILTER entries EXCLUDE REGEX "/$|^$")
list(SORT entries)
set(expected "${NAME}/README-Windows.txt;${NAME}/README.md;${NAME}/carousel-service.exe;${NAME}/carousel-sim.exe;${NAME}/ports.example")
if(NOT listed EQUAL 0 OR NOT entries STREQUAL expected)
  message(FATAL_ERROR "the zip holds \"${entries}\", not \"${expected}\"")
endif()
