# Copies the Octave package tarball PACKAGE into DIST_DIR (cmake -P) and
# removes the tarballs of other versions there, so that dist/ offers one.
get_filename_component(name ${PACKAGE} NAME)
file(GLOB others ${DIST_DIR}/rayeval-*.tar.gz)
list(REMOVE_ITEM others ${DIST_DIR}/${name})
if(others)
  file(REMOVE ${others})
endif()
file(COPY ${PACKAGE} DESTINATION ${DIST_DIR})
