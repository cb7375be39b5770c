# The Python parts of the install, run by cmake --install (and by cpack)
# under the prefix it installs to:
#   - psdplot's package, psdplotlib, and the module spectrel go to the
#     interpreter's own package folder under that prefix (cmake/python-site.py:
#     /usr/lib/python3/dist-packages under /usr, /usr/local/lib/python3.X/
#     dist-packages under /usr/local on Debian, else lib/python3.X/site-packages),
#     or to SPECTREL_PYTHON_INSTALL_DIR when it is set (relative to the prefix,
#     or absolute);
#   - psdplotlib is byte-compiled there, each .pyc checked against its
#     source's hash, so that a run of psdplot writes none beside it (and a
#     package's removal leaves none behind);
#   - bin/psdplot, the entry point, runs that interpreter on psdplotlib from
#     that folder.
# The install rule sets SPECTREL_PYTHON, SPECTREL_PYTHON_INSTALL_DIR,
# SPECTREL_SOURCE_DIR, SPECTREL_BINARY_DIR, SPECTREL_BINDIR and
# SPECTREL_MODULE (the module's file; empty when the build has none) first.
if(NOT SPECTREL_PYTHON)
  message(STATUS "no python3: psdplot and the Python module are not installed")
  return()
endif()

if(SPECTREL_PYTHON_INSTALL_DIR)
  set(dir ${SPECTREL_PYTHON_INSTALL_DIR})
else()
  execute_process(COMMAND ${SPECTREL_PYTHON} ${SPECTREL_SOURCE_DIR}/cmake/python-site.py ${CMAKE_INSTALL_PREFIX}
                  OUTPUT_VARIABLE dir RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR dir STREQUAL "")
    message(FATAL_ERROR "${SPECTREL_PYTHON} could not tell its package folder under ${CMAKE_INSTALL_PREFIX}; "
                        "choose one with -DSPECTREL_PYTHON_INSTALL_DIR=...")
  endif()
endif()
if(NOT IS_ABSOLUTE "${dir}")
  set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
endif()

file(INSTALL DESTINATION "${dir}" TYPE DIRECTORY FILES "${SPECTREL_SOURCE_DIR}/tools/psdplotlib"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE)
execute_process(COMMAND ${SPECTREL_PYTHON} -m compileall -q --invalidation-mode checked-hash
                        -d "${dir}/psdplotlib" "$ENV{DESTDIR}${dir}/psdplotlib"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SPECTREL_PYTHON} could not byte-compile psdplotlib in $ENV{DESTDIR}${dir}")
endif()
file(GLOB compiled "$ENV{DESTDIR}${dir}/psdplotlib/__pycache__/*.pyc")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${compiled})

if(SPECTREL_MODULE)
  file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${SPECTREL_MODULE}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

set(PSDPLOT_PYTHON ${SPECTREL_PYTHON})
set(PSDPLOT_LIBDIR ${dir})
configure_file(${SPECTREL_SOURCE_DIR}/cmake/psdplot.in ${SPECTREL_BINARY_DIR}/install/psdplot @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${SPECTREL_BINDIR}" TYPE PROGRAM
     FILES ${SPECTREL_BINARY_DIR}/install/psdplot)
