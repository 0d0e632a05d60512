# corvane_library(<name> <sources...> [LINKS <libs...>])
# One static library per folder; the repository root is the include root, so includes name their layer.
function(corvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
endfunction()

# corvane_test_sanitizer_defaults(<test program>): in the sanitizer build, the program carries the
# project's sanitizer defaults (tests/support/SanitizerDefaults.cpp); elsewhere nothing.
function(corvane_test_sanitizer_defaults name)
  if(TARGET corvane_test_sanitizer_defaults)
    target_link_libraries(${name} PRIVATE corvane_test_sanitizer_defaults)
  endif()
endfunction()

# corvane_test_thread_limit(<test program>): the program's pthread_create refuses starts while a
# test_threads::SystemThreadLimit lives (tests/support/SystemThreadLimit.h); every test program.
function(corvane_test_thread_limit name)
  target_link_libraries(${name} PRIVATE corvane_test_thread_limit ${CMAKE_DL_LIBS})
endfunction()

# corvane_test_memory_refusal(<test program>): the program's operator new and malloc refuse
# allocations past a budget while a test_memory::MemoryRefusal lives (tests/support/MemoryRefusal.h);
# malloc and its kin are the program's own (platform/ProgramAllocator.cpp), over the test's system.
function(corvane_test_memory_refusal name)
  target_link_libraries(${name} PRIVATE corvane_test_memory_refusal corvane_program_allocator ${CMAKE_DL_LIBS})
endfunction()

# corvane_test_listing_failure(<test program>): the program's opendir and readdir make one folder's
# listing fail part way while a test_listing::ListingFailure lives (tests/support/ListingFailure.h).
function(corvane_test_listing_failure name)
  target_link_libraries(${name} PRIVATE corvane_test_listing_failure ${CMAKE_DL_LIBS})
endfunction()

# corvane_test(<name> <sources...> LINKS <libs...>): one GoogleTest binary per folder, one CTest entry.
function(corvane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  corvane_test_sanitizer_defaults(${name})
  corvane_test_thread_limit(${name})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # CORVANE_TEST_TIMEOUT: tests/CMakeLists.txt.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${CORVANE_TEST_TIMEOUT}
    ENVIRONMENT "CORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/config;${ARG_ENV}")
endfunction()

# corvane_folder_library(<name> LINKS <libs...> [EXCLUDE <files...>]): a library of every .cpp in
# the current folder but those excluded. Globbing keeps parallel work on one folder from colliding
# on its source list.
function(corvane_folder_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;EXTRA;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  corvane_library(${name} SOURCES ${sources} ${ARG_EXTRA} LINKS ${ARG_LINKS})
endfunction()

# corvane_folder_test(<name> LINKS <libs...>): one test binary of every .cpp in the current folder.
function(corvane_folder_test name)
  cmake_parse_arguments(ARG "" "" "LINKS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  corvane_test(${name} SOURCES ${sources} LINKS ${ARG_LINKS} ENV ${ARG_ENV})
endfunction()

# corvane_autogen_follows_sources(<target>): a source that joins a globbed target (CONFIGURE_DEPENDS)
# makes the next build configure again, but the target's moc step depends only on the files it
# scanned the last time and would not run for the new one: its "#include "x.moc"" would be missing,
# or the moc of a class it declares. When the target's sources differ from those of the last
# configure, the step's timestamp goes, and the build that follows runs moc over them again.
function(corvane_autogen_follows_sources target)
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  string(REPLACE ";" "\n" listed "${sources}")
  set(record ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_autogen_sources.txt)
  if(EXISTS ${record})
    file(READ ${record} before)
    if(NOT before STREQUAL listed)
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
  endif()
  file(WRITE ${record} "${listed}")
endfunction()
