# Fills distribution folders with everything but the compiled modules
# (cmake -P):
#
#   cmake -DREPO=<tree> -DDIST_DIR=<dist> -DFOLDERS=<names> [-DOCTAVE_VERSION=<v>]
#         [-DMODULES=<files>] -P cmake/dist_folder.cmake
#
# MODULES: module files built earlier; those that exist go into the first
# of FOLDERS.
#
# FOLDERS is a list of linux-i686, windows-i686, octave and source.  A
# platform folder gets the help files, the builders of the arguments, the
# helpers around a call, the reductions of a result (with their shared
# checks and message texts in private/), the functions that
# split one evaluation with their argument reader in private/ (the Slurm
# ones and their other helpers in octave/ only: they start octave-cli on
# the nodes), its README.txt and the license; the builds put the modules
# beside them.  source/ is the folder a user of any other host builds from:
# the module sources in src/ (the layout of the tree, which build_modules
# finds beside itself), build_modules.m with its file copy in private/,
# rayeval_check.m (build_modules makes that module too) and what a 32-bit
# folder holds.  It is made here alone, so a file that is no longer shipped
# is removed from it.
#
# Every README.txt comes from doc/dist/<folder>.txt, with @RAYEVAL_VERSION@
# (octave/package/DESCRIPTION) and @OCTAVE_VERSION@ filled in.

foreach(v REPO DIST_DIR FOLDERS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "dist_folder.cmake needs ${v}")
  endif()
endforeach()

set(inst ${REPO}/octave/inst)
set(help_files ${inst}/rayeval.m ${inst}/intersects.m ${inst}/specular_search.m)
# The help of rayeval's checking module, which every build makes (and
# build_modules from dist/source): rayeval_parallel needs it.
set(check_help ${inst}/rayeval_check.m)
# The builders of the arguments, the helpers around a call and the
# reductions of a result: they run in either host and call nothing but
# rayeval.
set(builders ${inst}/rayeval_scene.m ${inst}/rayeval_boxes.m
             ${inst}/rayeval_paths.m ${inst}/rayeval_los.m
             ${inst}/rayeval_rowmap.m ${inst}/rayeval_pdp.m ${inst}/rayeval_cfr.m
             ${inst}/rayeval_angles.m ${inst}/rayeval_doppler.m ${inst}/rayeval_spread.m
             ${inst}/rayeval_blockers.m ${inst}/rayeval_inspect.m ${inst}/rayeval_plot.m)
# Their checks of a result and its entries, the texts of their messages and
# of the specular front end's, the readers of a call's path cells and boxes
# and the angles of a direction (rayeval_trace's too), in private/ beside
# them.
set(builders_private ${inst}/private/rayeval_check_results.m ${inst}/private/rayeval_check_entries.m
                     ${inst}/private/rayeval_class_text.m ${inst}/private/rayeval_size_text.m
                     ${inst}/private/rayeval_described.m ${inst}/private/rayeval_value_text.m
                     ${inst}/private/rayeval_name_text.m ${inst}/private/rayeval_row_text.m
                     ${inst}/private/rayeval_option_text.m ${inst}/private/rayeval_path_cells.m
                     ${inst}/private/rayeval_direction_angles.m ${inst}/private/rayeval_box_bounds.m
                     ${inst}/private/rayeval_no_obstacles.m)
# One evaluation in parts, for either host (parfor in MATLAB, parcellfun in
# Octave).  Of private/ they call only the readers of their arguments and
# options, the join of the parts' reductions and, in Octave, the maker of
# the private folder for the workers' files.
# The specular front end: the search is the module specular_search beside
# them; rayeval_trace's 'workers' runs through rayeval_parallel.  The
# antennas of the field of a path come with it, and in private/ the field
# of each port, the transfer through the reflections, the port
# coefficients, the Doppler shift of a path, the check of a saved
# antenna, and the diffraction coefficient of a wedge with its transition
# function, the diffracting edges of a box set and the diffraction points
# on them, for the diffracted paths.
set(specular ${inst}/rayeval_specular.m ${inst}/rayeval_gain.m ${inst}/rayeval_trace.m
             ${inst}/rayeval_antenna.m ${inst}/rayeval_channel.m)
set(specular_private ${inst}/private/rayeval_antenna_field.m ${inst}/private/rayeval_field_transfer.m
                     ${inst}/private/rayeval_port_coefficients.m ${inst}/private/rayeval_path_doppler.m
                     ${inst}/private/rayeval_check_antenna.m ${inst}/private/rayeval_utd_wedge.m
                     ${inst}/private/rayeval_utd_transition.m ${inst}/private/rayeval_box_edges.m
                     ${inst}/private/rayeval_diffraction_points.m ${inst}/private/rayeval_theta_phi.m)
set(host_neutral ${inst}/rayeval_split.m ${inst}/rayeval_merge.m ${inst}/rayeval_parallel.m)
set(host_neutral_private ${inst}/private/rayeval_scaleout_arguments.m
                         ${inst}/private/rayeval_scaleout_reduction.m
                         ${inst}/private/rayeval_scaleout_join.m
                         ${inst}/private/rayeval_private_folder.m)
# build_modules copies the help files without a shell.
set(build_private ${inst}/private/rayeval_copy_file.m)
set(license ${REPO}/octave/package/COPYING)

file(STRINGS ${REPO}/octave/package/DESCRIPTION version_line REGEX "^Version:")
string(REGEX REPLACE "^Version:[ \t]*" "" RAYEVAL_VERSION "${version_line}")
if(NOT DEFINED OCTAVE_VERSION)
  set(OCTAVE_VERSION "")
endif()

# Copies FILES into DIR, each only when its content differs, so that a
# second build leaves the folder's files as they are.
function(copy_changed dir)
  file(MAKE_DIRECTORY ${dir})
  foreach(f ${ARGN})
    get_filename_component(name ${f} NAME)
    file(COPY_FILE ${f} ${dir}/${name} ONLY_IF_DIFFERENT)
  endforeach()
endfunction()

function(write_readme folder)
  set(template ${REPO}/doc/dist/${folder}.txt)
  configure_file(${template} ${DIST_DIR}/${folder}/README.txt @ONLY NEWLINE_STYLE UNIX)
endfunction()

set(existing_modules "")
foreach(m ${MODULES})
  if(EXISTS ${m})
    list(APPEND existing_modules ${m})
  endif()
endforeach()
if(existing_modules)
  list(GET FOLDERS 0 first)
  copy_changed(${DIST_DIR}/${first} ${existing_modules})
endif()

foreach(folder ${FOLDERS})
  set(dir ${DIST_DIR}/${folder})
  if(folder STREQUAL "linux-i686" OR folder STREQUAL "windows-i686")
    copy_changed(${dir} ${help_files} ${check_help} ${builders} ${specular} ${host_neutral} ${license})
    copy_changed(${dir}/private ${host_neutral_private} ${builders_private} ${specular_private})
  elseif(folder STREQUAL "octave")
    file(GLOB slurm ${inst}/rayeval_slurm_*.m)
    file(GLOB private ${inst}/private/rayeval_*.m)
    copy_changed(${dir} ${help_files} ${check_help} ${builders} ${specular} ${host_neutral} ${slurm} ${license})
    copy_changed(${dir}/private ${private})
  elseif(folder STREQUAL "source")
    file(GLOB top_headers ${REPO}/src/*.h)
    file(GLOB rayeval_files ${REPO}/src/rayeval/*.h ${REPO}/src/rayeval/*.cpp)
    set(top_files ${inst}/build_modules.m ${help_files} ${check_help} ${builders} ${specular} ${host_neutral}
                  ${license})
    set(src_files ${top_headers} ${REPO}/src/intersects_mex.cpp)
    copy_changed(${dir} ${top_files})
    copy_changed(${dir}/private ${host_neutral_private} ${builders_private} ${specular_private} ${build_private})
    copy_changed(${dir}/src ${src_files})
    copy_changed(${dir}/src/rayeval ${rayeval_files})
    file(GLOB specular_files ${REPO}/src/specular/*.h ${REPO}/src/specular/*.cpp)
    copy_changed(${dir}/src/specular ${specular_files})
    # What the folder may hold; anything else is left over from an earlier
    # tree and goes.
    set(keep ${dir}/README.txt)
    foreach(f ${top_files})
      get_filename_component(name ${f} NAME)
      list(APPEND keep ${dir}/${name})
    endforeach()
    foreach(f ${host_neutral_private} ${builders_private} ${specular_private} ${build_private})
      get_filename_component(name ${f} NAME)
      list(APPEND keep ${dir}/private/${name})
    endforeach()
    foreach(f ${src_files})
      get_filename_component(name ${f} NAME)
      list(APPEND keep ${dir}/src/${name})
    endforeach()
    foreach(f ${rayeval_files})
      get_filename_component(name ${f} NAME)
      list(APPEND keep ${dir}/src/rayeval/${name})
    endforeach()
    foreach(f ${specular_files})
      get_filename_component(name ${f} NAME)
      list(APPEND keep ${dir}/src/specular/${name})
    endforeach()
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${dir}/*)
    foreach(f ${present})
      list(FIND keep ${f} at)
      if(at EQUAL -1)
        file(REMOVE ${f})
      endif()
    endforeach()
  else()
    message(FATAL_ERROR "dist_folder.cmake: no distribution folder named ${folder}")
  endif()
  write_readme(${folder})
endforeach()
