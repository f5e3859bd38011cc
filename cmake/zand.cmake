# zand_test(NAME src... LIBS lib...)
# Builds one GoogleTest executable and registers its cases with CTest.
function(zand_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZAND_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZAND_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZAND_TEST_TMP=${PROJECT_BINARY_DIR}/testtmp")
endfunction()

# zand_count_allocations(TARGET)
# Links the allocation counter of tests/support/alloc_counter.h into a test:
# malloc, calloc and realloc wrapped at link time, operator new replaced.
# Not for sanitizer builds, whose runtime owns the allocator.
function(zand_count_allocations target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/alloc_counter.cpp)
  target_link_options(${target} PRIVATE
    "LINKER:--wrap=malloc" "LINKER:--wrap=calloc" "LINKER:--wrap=realloc")
endfunction()

# zand_bench(NAME src... LIBS lib...)
function(zand_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# zand_link_whole(TARGET lib...)
# Links the static libraries whole into TARGET, so that objects reached only
# through their static initialisers (operation bindings, subsystem routines)
# are kept.  The libraries' own dependencies are linked as usual.
function(zand_link_whole target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PRIVATE ${lib})
    # One SHELL: group per library: CMake de-duplicates repeated single
    # options, which would leave later libraries outside the group.
    target_link_options(${target} PRIVATE
      "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
    add_dependencies(${target} ${lib})
  endforeach()
endfunction()
