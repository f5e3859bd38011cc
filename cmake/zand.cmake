# zand_test(NAME src... LIBS lib... [INSTALLED])
# Builds one GoogleTest executable and registers its cases with CTest.
# INSTALLED: the cases run against the installation of this build that the
# test fixture zand_installed makes (tests/CMakeLists.txt), in
# ZAND_INSTALL_PREFIX.
function(zand_test name)
  cmake_parse_arguments(T "INSTALLED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZAND_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZAND_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZAND_INSTALL_PREFIX="${PROJECT_BINARY_DIR}/test-install"
    ZAND_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    ZAND_INSTALL_SYSCONFDIR="${CMAKE_INSTALL_SYSCONFDIR}")
  set(fixture "")
  if(T_INSTALLED)
    set(fixture FIXTURES_REQUIRED zand_installed)
  endif()
  # zand_test_plain registers the cases again and needs the same fixture.
  set_property(TARGET ${name} PROPERTY ZAND_TEST_FIXTURE "${fixture}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZAND_TEST_TMP=${PROJECT_BINARY_DIR}/testtmp" ${fixture})
endfunction()

# zand_test_plain(NAME)
# Runs the end-to-end test program NAME (made by zand_test) a second time,
# its tests named *.plain, with ZAND_DECODE=off: the zandcore it starts runs
# every line from its words, not its decoded form, and must print the same.
function(zand_test_plain name)
  # The installation the cases run against, when they run against one.
  get_property(fixture TARGET ${name} PROPERTY ZAND_TEST_FIXTURE)
  # One variable per property: gtest_discover_tests passes a property's
  # list on as separate words.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_SUFFIX .plain
    PROPERTIES ENVIRONMENT "ZAND_TEST_TMP=${PROJECT_BINARY_DIR}/testtmp"
               ENVIRONMENT_MODIFICATION "ZAND_DECODE=set:off" ${fixture})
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

# zand_fuzz(NAME src... LIBS lib... CORPUS dir)
# A libFuzzer target (clang with ZAND_FUZZ only; otherwise nothing): the
# sources of the reader under test are compiled into it so that they are
# instrumented.  It runs briefly as the test NAME_smoke, starting from the
# seed files in CORPUS (below the current source folder).
function(zand_fuzz name)
  if(NOT ZAND_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  # The standard library's templates give no coverage feedback
  # (fuzz-coverage-ignore.txt says why).
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
                         -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/cmake/fuzz-coverage-ignore.txt)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  if(F_LIBS)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  endif()
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME ${name}_smoke
    COMMAND ${name} -max_total_time=20 -rss_limit_mb=1024
            ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus
            ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
endfunction()

# zand_wx_library(NAME src... LIBS lib...)
# A static library of windows on wxWidgets 3.2 (GTK 3), carrying the
# toolkit's include folders, definitions and libraries to its users.
function(zand_wx_library name)
  cmake_parse_arguments(W "" "" "SOURCES;LIBS" ${ARGN})
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
  add_library(${name} STATIC ${W_SOURCES} ${W_UNPARSED_ARGUMENTS})
  target_include_directories(${name} SYSTEM PUBLIC ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(${name} PUBLIC ${wxWidgets_DEFINITIONS} ZAND_VERSION="${PROJECT_VERSION}")
  target_compile_options(${name} PUBLIC ${wxWidgets_CXX_FLAGS})
  target_link_libraries(${name} PUBLIC ${W_LIBS} ${wxWidgets_LIBRARIES})
endfunction()
