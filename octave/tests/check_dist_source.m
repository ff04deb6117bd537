function check_dist_source (distdir, instdir, srcdir, mexdir)
  ## dist/source is all a user of another host needs: it holds the module
  ## sources as they are in the tree, build_modules.m, the help files and the
  ## builders.  Copied to a folder of its own, build_modules' help example run
  ## there exactly as written builds modules that answer as the Octave
  ## build's, bit for bit.
  source = fullfile (distdir, "source");
  assert (exist (source, "dir") == 7, "%s was not made", source);

  ## the sources, as in the tree, and nothing else below src/
  in_rayeval = @(pattern) strcat ("rayeval/", shipped_names (fullfile (srcdir, "rayeval"), pattern));
  in_specular = @(pattern) strcat ("specular/", shipped_names (fullfile (srcdir, "specular"), pattern));
  shipped = [shipped_names(srcdir, "*.h"), {"intersects_mex.cpp"}, in_rayeval("*.h"), in_rayeval("*.cpp"), ...
             in_specular("*.h"), in_specular("*.cpp")];
  present = [shipped_names(fullfile (source, "src"), "*"), ...
             strcat("rayeval/", shipped_names (fullfile (source, "src", "rayeval"), "*")), ...
             strcat("specular/", shipped_names (fullfile (source, "src", "specular"), "*"))];
  present(strcmp (present, "rayeval") | strcmp (present, "specular")) = [];
  assert (isequal (sort (present), sort (shipped)), "dist/source/src holds %s, the tree ships %s",
          strjoin (sort (present), " "), strjoin (sort (shipped), " "));
  for k = 1:numel (shipped)
    assert (strcmp (fileread (fullfile (source, "src", shipped{k})), fileread (fullfile (srcdir, shipped{k}))),
            "dist/source/src/%s differs from the tree's", shipped{k});
  endfor
  for name = {"build_modules.m", "rayeval.m", "intersects.m", "rayeval_check.m", "specular_search.m", "rayeval_scene.m", ...
              "rayeval_boxes.m", "rayeval_paths.m", "rayeval_los.m", "rayeval_rowmap.m", "rayeval_pdp.m", ...
              "rayeval_cfr.m", "rayeval_angles.m", "rayeval_doppler.m", "rayeval_spread.m", "rayeval_blockers.m", "rayeval_inspect.m", "rayeval_plot.m", ...
              "rayeval_split.m", "rayeval_merge.m", "rayeval_parallel.m", "rayeval_antenna.m", ...
              fullfile("private", "rayeval_antenna_field.m"), fullfile("private", "rayeval_field_transfer.m"), ...
              fullfile("private", "rayeval_scaleout_arguments.m"), fullfile("private", "rayeval_copy_file.m"), ...
              fullfile("private", "rayeval_path_cells.m"), fullfile("private", "rayeval_box_bounds.m")}
    assert (strcmp (fileread (fullfile (source, name{1})), fileread (fullfile (instdir, name{1}))),
            "dist/source/%s differs from octave/inst", name{1});
  endfor

  ## a copy of the folder, as a user would unpack it
  stage = tempname ();
  cleanup = onCleanup (@() remove_dir (stage));
  assert (copyfile (source, stage));
  [len, c, printed] = run_build_example (stage);
  assert (len, 2 + sqrt (2));
  assert (c, 0.25);
  assert (! isempty (strfind (printed, fullfile (stage, "rayeval.mex"))), "build_modules did not say what it built");
  ## its help is the help file beside it, and the builders come from there too
  back = pwd ();
  cd (stage);
  text = evalc ("help rayeval");
  assert (strcmp (fileparts (which ("rayeval_scene")), stage));
  cd (back);
  assert (! isempty (strfind (text, "[lengths, coefficients] = rayeval(paths, scene, starts, ends, class, selection)")));
  assert_same_modules (stage, mexdir);
  printf ("dist/source: %d source files; built in a copy, its modules answer as %s\n", numel (shipped), mexdir);
endfunction

function names = shipped_names (folder, pattern)
  entries = dir (fullfile (folder, pattern));
  names = {entries.name};
  names(strcmp (names, ".") | strcmp (names, "..")) = [];
endfunction
