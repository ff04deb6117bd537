# Assembles the Octave package tarball (cmake -P) from the one source tree.
# REPO: the repository; STAGE: a scratch folder; NAME: the package folder
# name inside the tarball; OUT: the tarball to write.
set(pkg ${STAGE}/${NAME})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${pkg}/inst ${pkg}/src/rayeval ${pkg}/src/specular ${pkg}/src/compat)

set(octave ${REPO}/octave)
file(COPY ${octave}/package/DESCRIPTION ${octave}/package/INDEX ${octave}/package/COPYING
          ${octave}/package/post_install.m DESTINATION ${pkg})
file(GLOB inst_files ${octave}/inst/*.m)
file(COPY ${inst_files} DESTINATION ${pkg}/inst)
file(GLOB private_files ${octave}/inst/private/*.m)
file(COPY ${private_files} DESTINATION ${pkg}/inst/private)

# src/ keeps the layout of the source tree, so that the build script finds
# the sources in an unpacked package as it does in the repository.
file(COPY ${octave}/package/Makefile DESTINATION ${pkg}/src)
file(GLOB top_headers ${REPO}/src/*.h)
file(GLOB rayeval_files ${REPO}/src/rayeval/*.h ${REPO}/src/rayeval/*.cpp)
file(COPY ${top_headers} ${REPO}/src/intersects_mex.cpp DESTINATION ${pkg}/src)
file(COPY ${rayeval_files} DESTINATION ${pkg}/src/rayeval)
file(GLOB specular_files ${REPO}/src/specular/*.h ${REPO}/src/specular/*.cpp)
file(COPY ${specular_files} DESTINATION ${pkg}/src/specular)
file(COPY ${octave}/compat/matrix.h DESTINATION ${pkg}/src/compat)

file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT} ${NAME}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${OUT}")
endif()
