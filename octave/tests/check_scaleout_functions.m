function check_scaleout_functions (mexdir, inst_dir)
  ## The %! blocks of the scale-out functions, and the examples of their
  ## help texts run as written: the merged parts equal the one call.
  addpath (mexdir); addpath (inst_dir, "-end");
  pkg load parallel
  names = {"rayeval_split", "rayeval_merge", "rayeval_parallel", "rayeval_slurm_submit", ...
           "rayeval_slurm_collect", "rayeval_slurm_resubmit"};
  for k = 1:numel (names)
    assert (exist (names{k}) == 2, "%s is not on the path", names{k});
    [passed, total] = test (names{k}, "quiet", stdout);
    printf ("%s: %d of %d tests passed\n", names{k}, passed, total);
    assert (total > 0 && passed == total, "test %s: %d of %d passed", names{k}, passed, total);
    assert (! isempty (strfind (get_help_text (names{k}), "See also")), "%s: no help", names{k});
  endfor
  for name = {"rayeval_split", "rayeval_parallel"}
    run_example (name{1});
  endfor
endfunction

function run_example (name)
  lines = strsplit (get_help_text (name), "\n");
  at = find (strcmp (strtrim (lines), "Example"), 1);
  assert (! isempty (at), "%s: no example", name);
  code = {};
  for k = at + 1:numel (lines)
    if (isempty (strtrim (lines{k})) || isempty (regexp (lines{k}, '^\s{4,}', "once")))
      break;
    endif
    code{end+1} = strtrim (lines{k});
  endfor
  evalc (strjoin (code, "\n"));
  [L1, C1] = rayeval (paths, scene, starts, ends, uint8 (0), sel);
  assert_same_result (len, c, L1, C1, [name " example"]);
  assert (size (len), [2 4]);
endfunction
