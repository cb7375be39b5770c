# Writes OUTPUT, a C++ source naming the commit the program is built from:
# the first 12 digits of HEAD's hash, "-dirty" after them when a tracked file
# differs from HEAD, or "unknown" when SOURCE_DIR is not the top of a git
# work tree of its own (a source tarball, or one unpacked inside another
# work tree) or GIT_EXECUTABLE is empty. The build runs it each time; the
# file is rewritten only when its text changes, so that an unchanged commit
# rebuilds nothing.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DGIT_EXECUTABLE=... -P cmake/commit.cmake
set(commit unknown)
if(GIT_EXECUTABLE)
  set(git ${GIT_EXECUTABLE} -c safe.directory=${SOURCE_DIR} -C ${SOURCE_DIR} --no-optional-locks)
  execute_process(COMMAND ${git} rev-parse --show-toplevel OUTPUT_VARIABLE top RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND ${git} rev-parse --short=12 --verify -q HEAD OUTPUT_VARIABLE hash
                      RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(status EQUAL 0 AND hash MATCHES "^[0-9a-f]+$")
        set(commit ${hash})
        execute_process(COMMAND ${git} diff --quiet HEAD -- RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
        if(status EQUAL 1)
          string(APPEND commit -dirty)
        endif()
      endif()
    endif()
  endif()
endif()

set(text "// Written by cmake/commit.cmake at each build.\nnamespace spectrel::cli {\nextern const char build_commit[];\nconst char build_commit[] = \"${commit}\";\n}  // namespace spectrel::cli\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
