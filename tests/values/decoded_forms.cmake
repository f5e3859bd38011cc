# The decoded forms (kernel/src/decoded/forms.def) over the program cases
# that zand_programs() registered: the values and control cases once with
# each form that has a parent switched off (decoded/off/NAME), and every
# case with the hit counters on, where a form no case reaches fails
# (decoded/coverage).  Included at the end of tests/CMakeLists.txt, once
# every folder's cases are known.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
get_property(_cases GLOBAL PROPERTY ZAND_PROGRAM_CASES)
set(_cases_file ${PROJECT_BINARY_DIR}/tests/program_cases.txt)
file(GENERATE OUTPUT ${_cases_file} CONTENT "${_cases}")
set(_forms ${PROJECT_SOURCE_DIR}/kernel/src/decoded/forms.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_forms})
set(_script ${CMAKE_CURRENT_LIST_DIR}/decoded_forms.py)
set(_env "ZAND_TEST_TMP=${PROJECT_BINARY_DIR}/testtmp")
file(STRINGS ${_forms} _rows REGEX "^FORM\\(")
foreach(_row ${_rows})
  if(NOT _row MATCHES "^FORM\\(([A-Z_]+), ([A-Z_]+),")
    message(FATAL_ERROR "forms.def: a row not read: ${_row}")
  endif()
  if(CMAKE_MATCH_2 STREQUAL "ROOT")
    continue()
  endif()
  add_test(NAME decoded/off/${CMAKE_MATCH_1}
    COMMAND ${Python3_EXECUTABLE} ${_script} $<TARGET_FILE:run_program> ${_cases_file} ${_forms}
            --off ${CMAKE_MATCH_1} --folders values,control)
  set_tests_properties(decoded/off/${CMAKE_MATCH_1} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 300)
endforeach()
add_test(NAME decoded/coverage
  COMMAND ${Python3_EXECUTABLE} ${_script} $<TARGET_FILE:run_program> ${_cases_file} ${_forms} --coverage)
set_tests_properties(decoded/coverage PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 600 FIXTURES_REQUIRED zand_installed)
