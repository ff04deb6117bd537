# GoogleTest from the sources Debian ships, built with this build's own
# compiler, so that the 32-bit and Windows test programs can use it too.
set(RAYEVAL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
if(WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
add_subdirectory(${RAYEVAL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
if(WIN32)
  # mingw's win32 thread model has no std::mutex, which GoogleTest's
  # Notification uses; it gets one built on a Win32 event instead.
  target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
  target_compile_options(gtest PUBLIC -include ${CMAKE_CURRENT_LIST_DIR}/gtest-win32-notification.h)
endif()
# GoogleTest is not ours to warn about.
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()

# Adds a GoogleTest program as one ctest test, run directly, as a 32-bit
# binary, or under wine, as the build's target requires.
function(rayeval_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} gtest gtest_main)
  target_link_options(${name} PRIVATE ${RAYEVAL_TEST_LINK_OPTIONS})
  add_test(NAME ${RAYEVAL_BUILD_NAME}.${name} COMMAND ${name} --gtest_brief=1)
  if(WIN32)
    set_tests_properties(${RAYEVAL_BUILD_NAME}.${name} PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
  endif()
endfunction()
