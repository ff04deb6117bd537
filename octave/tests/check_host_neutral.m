function check_host_neutral (mexdir, inst_dir, dist_dir)
  ## Split, merge and rayeval_parallel ship beside the MATLAB binaries in
  ## dist/linux-i686 and dist/windows-i686 (where those were built), as the
  ## same files as in octave/inst/.  Of the folder's private/ they need only
  ## the readers of rayeval_parallel's arguments and options, the join of
  ## the parts' reductions and the maker of the workers' private folder: run
  ## from a folder holding nothing
  ## but these copies and the modules rayeval and rayeval_check (which the
  ## 32-bit folders ship too), they still give the one call's results bit
  ## for bit.
  pkg load parallel
  names = {"rayeval_split.m", "rayeval_merge.m", "rayeval_parallel.m"};
  shared_private = {"rayeval_scaleout_arguments.m", "rayeval_scaleout_join.m", "rayeval_scaleout_reduction.m", ...
                    "rayeval_private_folder.m"};
  platforms = {"linux-i686", "windows-i686"};
  found = {};
  for k = 1:numel (platforms)
    d = fullfile (dist_dir, platforms{k});
    if (! exist (d, "dir"))
      continue;
    endif
    found{end+1} = d;
    for n = names
      copy = fullfile (d, n{1});
      assert (exist (copy, "file") == 2, "%s is missing", copy);
      assert (strcmp (fileread (copy), fileread (fullfile (inst_dir, n{1}))), ...
              "%s differs from octave/inst", copy);
    endfor
    listing = dir (fullfile (d, "private", "*.m"));
    assert (all (ismember (shared_private, {listing.name})), "%s/private lacks one of %s", d, ...
            strjoin (shared_private, ", "));
    for n = shared_private
      assert (strcmp (fileread (fullfile (d, "private", n{1})), fileread (fullfile (inst_dir, "private", n{1}))), ...
              "%s/private/%s differs from octave/inst", d, n{1});
    endfor
  endfor
  if (isempty (found))
    printf ("no 32-bit distribution folder built: only the run without private/ is checked\n");
    source = inst_dir;
  else
    source = found{1};
  endif
  stage = tempname ();
  assert (mkdir (stage));
  cleanup = onCleanup (@() remove_dir (stage));
  for n = [names, {"rayeval.m", "rayeval_check.m"}]
    assert (copyfile (fullfile (source, n{1}), stage));
  endfor
  assert (mkdir (fullfile (stage, "private")));
  for n = shared_private
    assert (copyfile (fullfile (source, "private", n{1}), fullfile (stage, "private")));
  endfor
  assert (copyfile (fullfile (mexdir, "rayeval.mex"), stage));
  assert (copyfile (fullfile (mexdir, "rayeval_check.mex"), stage));
  addpath (stage);
  for n = names
    [~, base] = fileparts (n{1});
    assert (strcmp (fileparts (which (base)), stage), "%s is not taken from the stage", base);
  endfor
  for seed = [3 17 41]
    args = random_request (seed);
    [L1, C1] = rayeval (args{:});
    evalc ("[L, C] = rayeval_parallel (3, args{:});");
    assert_same_result (L, C, L1, C1, sprintf ("scene %d, from the shipped files", seed));
    parts = rayeval_split (2, args{:});
    PL = cell (1, numel (parts)); PC = PL;
    for p = 1:numel (parts)
      [PL{p}, PC{p}] = rayeval (parts(p).args{:});
    endfor
    [L, C] = rayeval_merge (parts, PL, PC);
    assert_same_result (L, C, L1, C1, sprintf ("scene %d, split and merge from the shipped files", seed));
  endfor
  printf ("split, merge and rayeval_parallel: shipped in %d 32-bit folders, run with only their own private/\n", numel (found));
endfunction
