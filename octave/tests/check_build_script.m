function check_build_script (instdir, srcdir, mexdir)
  ## build_modules compiles both modules from the source tree with Octave's
  ## mex; the results behave as the modules of the regular build, bit for bit.
  ## Its help example works as written from octave/inst/ (where doc/usage.md
  ## says to run it), and output folders that a help-only file would shadow
  ## are refused before anything is compiled.
  addpath (instdir, "-end");
  out = tempname ();
  cleanup = onCleanup (@() remove_dir (out));
  files = build_modules (srcdir, out);
  assert (files, {fullfile(out, "rayeval.mex"), fullfile(out, "intersects.mex"), fullfile(out, "rayeval_check.mex"), ...
                  fullfile(out, "specular_search.mex")});
  assert (all (cellfun (@isfile, files)));
  ## another output folder gets the help files, so the modules keep their help
  for name = {"rayeval.m", "intersects.m", "rayeval_check.m", "specular_search.m"}
    assert (strcmp (fileread (fullfile (out, name{1})), fileread (fullfile (instdir, name{1}))),
            "%s not copied beside the modules", name{1});
  endfor

  ## the default source folder is found from the script's own place
  out2 = tempname ();
  cleanup2 = onCleanup (@() remove_dir (out2));
  files2 = build_modules ("", out2);
  assert (isfile (files2{1}) && isfile (files2{2}));

  assert_same_modules (out, mexdir);
  ## the specular search built by the script finds the preset's paths, bit for bit
  boxes = [-20 -10 -100 100 0 30; 10 20 -100 100 0 30];
  found = cell (2, 3);
  dirs = {out, mexdir};
  for d = 1:2
    addpath (dirs{d});
    clear specular_search;
    [found{d, :}] = specular_search (boxes, [0; 0; 2], [1; 40; 3], 2, 0, Inf);
    rmpath (dirs{d});
  endfor
  clear specular_search;
  assert (size (found{1, 1}, 2) > 4);
  assert (isequal (found(1, 1:2), found(2, 1:2)));
  assert (isequal (typecast (found{1, 3}(:), "uint64"), typecast (found{2, 3}(:), "uint64")));
  addpath (out);
  text = evalc ("help rayeval");
  rmpath (out);
  assert (! isempty (strfind (text, "[lengths, coefficients] = rayeval(paths, scene, starts, ends, class, selection)")),
          "help rayeval beside the built module lacks the call form");
  ## the checking module built beside them gives rayeval's texts
  [~, ~, ~, msg_ref] = exercise_modules (mexdir);
  addpath (out);
  clear rayeval_check;
  assert (rayeval_check (uint8 ([0 1]), struct ("O", 1, "positions", [1; 0; 0], "coefficients", 1), ...
                         [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1)), true);
  try
    rayeval_check (1, 2, 3);
    error ("rayeval_check accepted three arguments");
  catch err
    assert (strrep (err.message, "rayeval_check: ", "rayeval: "), msg_ref);
  end_try_catch
  rmpath (out);
  clear rayeval_check;

  ## a source folder without the sources is refused
  try
    build_modules (tempdir (), out2);
    error ("build_modules accepted a folder without sources");
  catch err
    assert (strcmp (err.identifier, "build_modules:sources"), err.message);
  end_try_catch

  ## A copy of the tree's layout: octave/inst/ and src/ side by side.
  tree = tempname ();
  cleanup3 = onCleanup (@() remove_dir (tree));
  assert (mkdir (fullfile (tree, "octave")));
  assert (copyfile (instdir, fullfile (tree, "octave", "inst")));
  assert (copyfile (srcdir, fullfile (tree, "src")));
  inst_copy = fullfile (tree, "octave", "inst");

  ## Run from octave/inst/, an output folder elsewhere would be shadowed by
  ## the help-only rayeval.m of the current folder: refused, nothing made.
  back = pwd ();
  refused = tempname ();
  cd (inst_copy);
  try
    build_modules ("", refused);
    cd (back);
    error ("build_modules built into %s, which the current folder's help files shadow", refused);
  catch err
    cd (back);
    assert (strcmp (err.identifier, "build_modules:shadowed"), err.message);
    assert (! isempty (strfind (err.message, "the current folder")), err.message);
    assert (! isempty (strfind (err.message, "rayeval.m")), err.message);
  end_try_catch
  assert (! exist (refused, "dir"), "a refused build made %s", refused);

  ## An output folder on the path behind a folder of help-only files is
  ## refused too; one ahead of it, or behind a folder whose help files have
  ## their modules, is not.
  helponly = tempname ();
  cleanup4 = onCleanup (@() remove_dir (helponly));
  assert (mkdir (helponly));
  assert (copyfile (fullfile (instdir, "intersects.m"), helponly));
  behind = tempname ();
  cleanup5 = onCleanup (@() remove_dir (behind));
  assert (mkdir (behind));
  addpath (behind);
  addpath (helponly);
  try
    build_modules (srcdir, behind);
    error ("build_modules built into %s behind the help-only %s", behind, helponly);
  catch err
    assert (strcmp (err.identifier, "build_modules:shadowed"), err.message);
    assert (! isempty (strfind (err.message, helponly)), err.message);
    assert (! isempty (strfind (err.message, "intersects.m")), err.message);
  end_try_catch
  assert (! exist (fullfile (behind, "rayeval.mex"), "file"), "a refused build wrote into %s", behind);
  assert (copyfile (fullfile (mexdir, "intersects.mex"), helponly));
  build_modules (srcdir, behind);
  assert (isfile (fullfile (behind, "rayeval.mex")) && isfile (fullfile (behind, "intersects.mex")));
  rmpath (helponly);
  rmpath (behind);

  ## The help example exactly as written, run in the copy's octave/inst/:
  ## the modules land beside the help files, and the call finds them there.
  [len, c] = run_build_example (inst_copy);
  assert (len, 2 + sqrt (2));
  assert (c, 0.25);
  assert (isfile (fullfile (inst_copy, "rayeval.mex")) && isfile (fullfile (inst_copy, "intersects.mex")));
  assert_same_modules (inst_copy, mexdir);

  ## Called from another folder, build_modules still builds beside its help
  ## files, in its own folder.
  delete (fullfile (inst_copy, "*.mex"));
  elsewhere = tempname ();
  cleanup6 = onCleanup (@() remove_dir (elsewhere));
  assert (mkdir (elsewhere));
  rmpath (instdir);
  addpath (inst_copy);
  cd (elsewhere);
  try
    files = build_modules ();
    cd (back);
  catch err
    cd (back);
    rethrow (err);
  end_try_catch
  rmpath (inst_copy);
  assert (files, {fullfile(inst_copy, "rayeval.mex"), fullfile(inst_copy, "intersects.mex"), ...
                  fullfile(inst_copy, "rayeval_check.mex"), fullfile(inst_copy, "specular_search.mex")});
  assert (all (cellfun (@isfile, files)));
  assert (numel (dir (elsewhere)) == 2, "build_modules wrote into the current folder %s", elsewhere);
endfunction
