# Collects the Octave modules, the help files, the builders of the
# arguments, the helpers around a call and the reductions of a result
# (power-delay profile, frequency response) in the distribution folder.
# Run at build time (cmake -P) with DIST_DIR, MEX_DIR and INST_DIR set: the
# 32-bit binaries may have been built after this tree was configured.  The
# builders, helpers and reductions run in either host and call nothing but
# rayeval.
set(builders ${INST_DIR}/rayeval_scene.m ${INST_DIR}/rayeval_boxes.m
             ${INST_DIR}/rayeval_paths.m ${INST_DIR}/rayeval_los.m
             ${INST_DIR}/rayeval_rowmap.m ${INST_DIR}/rayeval_pdp.m ${INST_DIR}/rayeval_cfr.m)
# One evaluation in parts, for either host: split, merge, and the parts on
# the cores of one machine (parfor in MATLAB, parcellfun in Octave).  Of
# private/ they call only the argument reader.  The Slurm functions start
# octave-cli on the nodes, so they ship with the Octave modules only.
set(host_neutral ${INST_DIR}/rayeval_split.m ${INST_DIR}/rayeval_merge.m
                 ${INST_DIR}/rayeval_parallel.m)
set(host_neutral_private ${INST_DIR}/private/rayeval_scaleout_arguments.m)
file(MAKE_DIRECTORY ${DIST_DIR}/octave)
file(COPY ${MEX_DIR}/rayeval.mex ${MEX_DIR}/intersects.mex ${MEX_DIR}/rayeval_check.mex
          ${INST_DIR}/rayeval.m ${INST_DIR}/intersects.m ${INST_DIR}/rayeval_check.m ${builders}
     DESTINATION ${DIST_DIR}/octave)
if(IS_DIRECTORY ${DIST_DIR}/linux-i686)
  file(COPY ${INST_DIR}/rayeval.m ${INST_DIR}/intersects.m ${builders} ${host_neutral}
       DESTINATION ${DIST_DIR}/linux-i686)
  file(COPY ${host_neutral_private} DESTINATION ${DIST_DIR}/linux-i686/private)
endif()
# The Windows build has no intersects module.
if(IS_DIRECTORY ${DIST_DIR}/windows-i686)
  file(COPY ${INST_DIR}/rayeval.m ${builders} ${host_neutral} DESTINATION ${DIST_DIR}/windows-i686)
  file(COPY ${host_neutral_private} DESTINATION ${DIST_DIR}/windows-i686/private)
endif()
# One evaluation in parts (cores, Slurm): plain Octave functions beside the
# module, with their private helpers.
file(GLOB scaleout_files ${INST_DIR}/rayeval_split.m ${INST_DIR}/rayeval_merge.m
     ${INST_DIR}/rayeval_parallel.m ${INST_DIR}/rayeval_slurm_*.m)
file(COPY ${scaleout_files} DESTINATION ${DIST_DIR}/octave)
file(GLOB scaleout_private ${INST_DIR}/private/rayeval_*.m)
file(COPY ${scaleout_private} DESTINATION ${DIST_DIR}/octave/private)
