# Shared build rules of the project.

option(KALIMO_FUZZ "Build the libFuzzer targets (native clang builds only)" ON)
set(KALIMO_SANITIZE "" CACHE STRING "Sanitizers for native builds, e.g. address,undefined or thread")

if(KALIMO_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=${KALIMO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KALIMO_SANITIZE})
endif()

if(WIN32)
  # Only system DLLs may be imported: the C and C++ runtime and winpthreads
  # are linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

# Link options of a plugin DLL, shared by KALIMO.dll and the start-up
# benchmark's empty DLL so that the two load alike:
#  - the exports are named by a .def file; the other symbols stay private;
#  - no debug sections: mingw gives them addresses, so they would be loaded
#    into the host process;
#  - sections start on page boundaries in the file, so that the loader can map
#    them from the file as they stand. With the default 512-byte alignment
#    Wine reads the whole image into fresh pages instead, which costs a page
#    fault for every 4 KiB of the DLL inside the host's LoadLibrary.
function(kalimo_plugin_dll_options target)
  target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols -Wl,--kill-at -s -Wl,--file-alignment=4096)
endfunction()

# kalimo_collect(<folder> <out sources> <out tests> <out platform-free sources>)
function(kalimo_collect folder out_src out_tests out_free)
  file(GLOB all CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(src)
  set(tests)
  set(free)
  foreach(f IN LISTS all)
    get_filename_component(name ${f} NAME_WE)
    if(name MATCHES "_win_test$")
      if(WIN32)
        list(APPEND tests ${f})
      endif()
    elseif(name MATCHES "_posix_test$")
      if(NOT WIN32)
        list(APPEND tests ${f})
      endif()
    elseif(name MATCHES "_test$")
      list(APPEND tests ${f})
    elseif(name MATCHES "_win$")
      if(WIN32)
        list(APPEND src ${f})
      endif()
    elseif(name MATCHES "_posix$")
      if(NOT WIN32)
        list(APPEND src ${f})
      endif()
    else()
      list(APPEND src ${f})
      list(APPEND free ${f})
    endif()
  endforeach()
  set(${out_src} ${src} PARENT_SCOPE)
  set(${out_tests} ${tests} PARENT_SCOPE)
  set(${out_free} ${free} PARENT_SCOPE)
endfunction()

function(kalimo_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  # GCC 12 reports impossible overlaps inside std::basic_string's own copies.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# Test programs themselves are built without optimisation: they spend their
# time in the plugin's code and in the system, not in their own, and the
# optimiser would spend more time on their many assertions than they ever run.
function(kalimo_test_code_options target)
  kalimo_target_options(${target})
  target_compile_options(${target} PRIVATE -O0)
endfunction()

macro(kalimo_add_gtest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    message(FATAL_ERROR "GoogleTest sources missing: install Debian's googletest package (scripts/test.sh does)")
  endif()
endmacro()

# One executable per area (every Wine process start costs time), linking the
# area's library.
function(kalimo_test_executable name library)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${library} GTest::gtest GTest::gtest_main)
  kalimo_test_code_options(${name})
  target_compile_definitions(${name} PRIVATE KALIMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
endfunction()
