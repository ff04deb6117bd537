# Collects the Octave modules in the distribution folder, with the help
# files, the builders of the arguments, the helpers around a call, the
# reductions of a result, the split and Slurm functions, README.txt and the
# license beside them (cmake/dist_folder.cmake says what goes where).  Run
# at build time (cmake -P) with DIST_DIR, MEX_DIR, REPO and OCTAVE_VERSION
# set.  The 32-bit folders get the same files when they are there (they may
# have been built after this tree was configured), and dist/source is made
# too.
file(MAKE_DIRECTORY ${DIST_DIR}/octave)
file(COPY ${MEX_DIR}/rayeval.mex ${MEX_DIR}/intersects.mex ${MEX_DIR}/rayeval_check.mex
     ${MEX_DIR}/specular_search.mex
     DESTINATION ${DIST_DIR}/octave)
set(FOLDERS octave source)
foreach(platform linux-i686 windows-i686)
  if(IS_DIRECTORY ${DIST_DIR}/${platform})
    list(APPEND FOLDERS ${platform})
  endif()
endforeach()
include(${REPO}/cmake/dist_folder.cmake)
