function check_parallel_parfor (mexdir, inst_dir)
  ## MATLAB's branch of rayeval_parallel, the one with parfor.  MATLAB is not
  ## on this machine, so the branch runs here in a copy of rayeval_parallel
  ## whose host test says "not Octave" (with its private/ helpers beside
  ## it); Octave runs a parfor loop as a plain loop.  In front of the path a
  ## rayeval stand-in records the whole-call entries of every evaluation and
  ## fails where a case asks it to, as an evaluation that runs out of
  ## memory does; otherwise it evaluates with the real module, copied in as
  ## rayeval_module.  The branch must do what the help says: every part
  ## evaluated once, a failed part run once more, a part that fails again
  ## named with its whole-call entries and the cause, never another result,
  ## and a bad list refused before any part runs.
  global standin
  stage = tempname ();
  cleanup = onCleanup (@() leave_stage (stage));
  assert (mkdir (stage) && mkdir (fullfile (stage, "private")));
  text = fileread (fullfile (inst_dir, "rayeval_parallel.m"));
  detect = "inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;";
  assert (numel (strfind (text, detect)) == 1, "rayeval_parallel no longer tells the host by: %s", detect);
  write_file (fullfile (stage, "rayeval_parallel.m"), strrep (text, detect, "inOctave = false;"));
  for f = dir (fullfile (inst_dir, "private", "rayeval_scaleout_*.m"))'
    copy_file (fullfile (inst_dir, "private", f.name), fullfile (stage, "private", f.name));
  endfor
  copy_file (fullfile (mexdir, "rayeval.mex"), fullfile (stage, "rayeval_module.mex"));
  copy_file (fullfile (mexdir, "rayeval_check.mex"), fullfile (stage, "rayeval_check.mex"));
  write_file (fullfile (stage, "rayeval.m"), strjoin ({
    "function varargout = rayeval (varargin)"
    "  ## rayeval, recording: the whole-call entries [first last] of every"
    "  ## call; fails while standin.failures > 0 in a call that holds"
    "  ## standin.entry; else the real module's results."
    "  global standin"
    "  first = find (all (standin.starts == varargin{3}(:, 1), 1), 1);"
    "  range = [first, first + columns(varargin{3}) - 1];"
    "  standin.calls(end+1, :) = range;"
    "  if (standin.failures > 0 && range(1) <= standin.entry && standin.entry <= range(2))"
    "    standin.failures -= 1;"
    "    error ('Octave:bad-alloc', 'out of memory or dimension too large for Octave''s index type');"
    "  endif"
    "  [varargout{1:max(nargout, 1)}] = rayeval_module (varargin{:});"
    "endfunction"}, "\n"));
  addpath (stage);
  addpath (inst_dir, "-end");
  assert (strcmp (which ("rayeval_parallel"), fullfile (stage, "rayeval_parallel.m")));
  assert (strcmp (which ("rayeval"), fullfile (stage, "rayeval.m")));

  args = request ();
  [L1, C1] = rayeval_module (args{:});
  S = columns (L1);
  want = reduction_that_fails (L1, C1, 1:S, 0);
  quarters = [1 16; 17 32; 33 48; 49 64];

  ## Every part evaluated once and nothing else: the one call's bits.
  for w = [2 4 7]
    parts = vertcat (rayeval_split (w, args{:}).entries);
    reset_standin (args, 0, 0);
    [L, C] = rayeval_parallel (w, args{:});
    assert_same_result (L, C, L1, C1, sprintf ("parfor, %d workers", w));
    assert (standin.calls, parts);
    reset_standin (args, 0, 0);
    got = rayeval_parallel (w, args{:}, "reduce", {@reduction_that_fails, 0});
    assert (isequal (got, want), "parfor, %d workers, reduced", w);
    assert (standin.calls, parts);
  endfor

  ## A part whose evaluation fails once is run once more, alone; a part
  ## evaluated a piece at a time ('chunk') is run again from its start.
  modes = {{}, {"reduce", {@reduction_that_fails, 0}}, {"reduce", {@reduction_that_fails, 0}, "chunk", 5}};
  for m = 1:numel (modes)
    reset_standin (args, 40, 1);
    got = cell (1, 1 + isempty (modes{m}));
    [got{:}] = rayeval_parallel (4, args{:}, modes{m}{:});
    if (isempty (modes{m}))
      assert_same_result (got{:}, L1, C1, "parfor, part 3 failed once");
    else
      assert (isequal (got{1}, want), "parfor, mode %d: part 3 failed once", m);
    endif
    if (m < 3)
      assert (standin.calls, [quarters; 33 48]);
    else
      ## Pieces 33..36 and 37..40 (which failed), then 33..48 again.
      holds = @(e) sum (standin.calls(:, 1) <= e & e <= standin.calls(:, 2));
      counts = arrayfun (holds, [1 33 40 41 48 64]);
      assert (isequal (counts, [1 2 2 1 1 1]), "entries 1, 33, 40, 41, 48, 64 evaluated %s times", mat2str (counts));
    endif
  endfor

  ## Failing again, the call fails: the part, its whole-call entries, the
  ## cause; no whole-call evaluation in its place.
  for m = 1:numel (modes)
    reset_standin (args, 40, 2);
    try
      got = rayeval_parallel (4, args{:}, modes{m}{:});
      error ("mode %d: a part that failed twice gave a %s of size %s", m, class (got), mat2str (size (got)));
    catch e
      assert (e.message, ["rayeval_parallel: 1 of 4 parts failed, also when run again; nothing is returned.\n" ...
                          "part 3 (entries 33..48): evaluating: out of memory or dimension too large for " ...
                          "Octave's index type"]);
    end_try_catch
    assert (! any (standin.calls(:, 1) == 1 & standin.calls(:, 2) == S), "mode %d: a whole-call evaluation", m);
  endfor

  ## An error in the reduction names its part by the whole call's entries.
  reset_standin (args, 0, 0);
  try
    rayeval_parallel (4, args{:}, "reduce", {@reduction_that_fails, 40}, "chunk", 5);
    error ("a failing reduction gave a result");
  catch e
    assert (e.message, ["rayeval_parallel: the reduction failed in 1 of 4 parts; nothing is returned.\n" ...
                        "part 3 (entries 33..48): reduction_that_fails: entry 40 is bad"]);
  end_try_catch

  ## A bad list gives rayeval's error for the whole list before any part
  ## is evaluated (rayeval_check ships in every folder rayeval_parallel
  ## does); without rayeval_check the call is refused, saying so.
  bad = args;
  bad{6}(end) = 99;
  try
    rayeval_module (bad{:});
    error ("the bad selection was accepted");
  catch e1
  end_try_catch
  reset_standin (args, 0, 0);
  try
    rayeval_parallel (4, bad{:});
    error ("rayeval_parallel accepted the bad selection");
  catch e
    assert (e.message, regexprep (e1.message, '^rayeval_module: ', 'rayeval: '));
  end_try_catch
  assert (isempty (standin.calls), "a bad list was evaluated");
  clear rayeval_check;
  delete (fullfile (stage, "rayeval_check.mex"));
  rehash ();
  for extra = {{}, {"reduce", @(L, C, e) e}}
    try
      rayeval_parallel (4, args{:}, extra{1}{:});
      error ("rayeval_parallel ran without rayeval_check");
    catch e
      assert (! isempty (strfind (e.message, "rayeval_parallel: rayeval_check is not on the path")), e.message);
    end_try_catch
    assert (isempty (standin.calls), "evaluated without rayeval_check");
  endfor
  ## Unsplit, it needs no check: the one call reports its own errors.
  [L, C] = rayeval_parallel (1, args{:});
  assert_same_result (L, C, L1, C1, "parfor branch, 1 worker, without rayeval_check");
  printf ("parfor branch: each part once, a failed part run once more, else named with its entries\n");
endfunction

function reset_standin (args, entry, failures)
  global standin
  standin = struct ("starts", args{3}, "entry", entry, "failures", failures, "calls", zeros (0, 2));
endfunction

function leave_stage (stage)
  rmpath (stage);
  clear rayeval rayeval_parallel rayeval_module rayeval_check;
  remove_dir (stage);
endfunction

function args = request ()
  ## 400 paths of up to 3 points, 16 scene columns, 64 entries, boxes.
  rand ("seed", 11);
  O = 60; V = 16; R = 400; S = 64;
  t = [floor(rand (R, 1) * 3), floor(rand (R, 3) * (O + 1))];
  scene = struct ("O", O, "positions", rand (3, V, O) * 100, ...
                  "coefficients", complex (randn (O, V), randn (O, V)));
  lo = rand (3, 10) * 90; hi = lo + 5;
  box = struct ("O", 10, "x", [lo(1, :); hi(1, :); lo(1, :)], "y", [lo(2, :); hi(2, :); lo(2, :)], ...
                "z", [lo(3, :); hi(3, :); lo(3, :)]);
  args = {uint8(t), scene, rand(3, S) * 100, rand(3, S) * 100, uint8(1), int32(1 + mod (0:S-1, V)), box};
endfunction

function write_file (name, text)
  fid = fopen (name, "w");
  assert (fid >= 0, "cannot write %s", name);
  fwrite (fid, text);
  fclose (fid);
endfunction

function copy_file (from, to)
  ## Byte for byte, through Octave's own file I/O.
  fid = fopen (from, "r");
  assert (fid >= 0, "cannot read %s", from);
  bytes = fread (fid, Inf, "uint8=>uint8");
  fclose (fid);
  fid = fopen (to, "w");
  assert (fid >= 0, "cannot write %s", to);
  fwrite (fid, bytes, "uint8");
  fclose (fid);
endfunction
