function check_parallel (mexdir, inst_dir)
  ## rayeval_parallel with 1, 2 and 4 workers gives the one call's results
  ## bit for bit, on random scenes and on one scene large enough that every
  ## worker has real work; a bad argument list gives the one call's error.
  ## The workers' files go to a private folder below TEMPDIR: pointed here
  ## at a folder of this test, which must be empty again after every call,
  ## after a success as after a failing part.
  addpath (mexdir); addpath (inst_dir, "-end");
  pkg load parallel
  tmp = tempname ();
  assert (mkdir (tmp));
  old_tmpdir = getenv ("TMPDIR");
  setenv ("TMPDIR", tmp);
  restore = onCleanup (@() restore_tmpdir (old_tmpdir, tmp));
  cases = {};
  for seed = 1:40
    cases{end+1} = random_request (1000 + seed);
  endfor
  cases{end+1} = big_request ();
  for k = 1:numel (cases)
    args = cases{k};
    [L1, C1] = rayeval (args{:});
    for w = [1 2 4]
      evalc ("[L, C] = rayeval_parallel (w, args{:});");   # keep the log short
      assert_same_result (L, C, L1, C1, sprintf ("case %d, %d workers", k, w));
      assert_left_nothing (tmp, sprintf ("case %d, %d workers", k, w));
    endfor
  endfor
  args = cases{end};
  ## Only the last part fails: the others have written their results.
  args{6}(end) = 99;
  try
    rayeval (args{:});
    error ("the bad selection was accepted");
  catch e1
  end_try_catch
  try
    evalc ("rayeval_parallel (4, args{:})");
    error ("rayeval_parallel accepted the bad selection");
  catch e
    assert (e.message, e1.message);
  end_try_catch
  assert_left_nothing (tmp, "a failing part");
  printf ("%d scenes: rayeval_parallel with 1, 2 and 4 workers is the one call\n", numel (cases));

  ## Reduced in the workers: a user's function file, by name and by handle,
  ## gives what it gives on the one call's results, bit for bit.
  args = cases{end};
  [L1, C1] = rayeval (args{:});
  want = reduction_that_fails (L1, C1, 1:columns (L1), 0);
  for w = [1 2 4 7]
    for fn = {"reduction_that_fails", @reduction_that_fails}
      got = rayeval_parallel (w, args{:}, "reduce", {fn{1}, 0}, "progress", false);
      assert (isequal (got, want), "reduced by %d workers", w);
      assert_left_nothing (tmp, sprintf ("reduced by %d workers", w));
    endfor
  endfor
  ## An error inside the function names its part; nothing comes back, and
  ## nothing stays behind.
  try
    rayeval_parallel (4, args{:}, "reduce", {@reduction_that_fails, 40}, "progress", false);
    error ("a failing reduction gave a result");
  catch e
    assert (! isempty (regexp (e.message, ['the reduction failed in 1 of 4 parts; nothing is returned\.\n' ...
                                           'part 3 \(entries 33\.\.48\): reduction_that_fails: entry 40 is bad'], "once")), e.message);
  end_try_catch
  assert_left_nothing (tmp, "a failing reduction");
  printf ("reduce: a function file by name and by handle, 1 to 7 workers, and its error named by part\n");

  ## A part reduced a piece at a time ('chunk'): the same bits for a
  ## reduction that works column by column, however the pieces fall.
  for w = [1 2 4 7]
    for n = [1 5 16 64]
      got = rayeval_parallel (w, args{:}, "reduce", {@reduction_that_fails, 0}, "chunk", n, "progress", false);
      assert (isequal (got, want), "reduced by %d workers, %d entries at a time", w, n);
      assert_left_nothing (tmp, sprintf ("reduced by %d workers, %d entries at a time", w, n));
    endfor
  endfor
  ## An error in one piece names the part, as without pieces.
  for w = [1 4]
    try
      rayeval_parallel (w, args{:}, "reduce", {@reduction_that_fails, 40}, "chunk", 5, "progress", false);
      error ("a failing reduction of a piece gave a result");
    catch e
      part = {"part 1 \\(entries 1\\.\\.64\\)", "part 3 \\(entries 33\\.\\.48\\)"}{(w > 1) + 1};
      assert (! isempty (regexp (e.message, ['the reduction failed in 1 of ' num2str(w) ' parts; nothing is returned\.\n' ...
                                             part ': reduction_that_fails: entry 40 is bad'], "once")), e.message);
    end_try_catch
    assert_left_nothing (tmp, "a failing reduction of a piece");
  endfor
  printf ("chunk: 1 to 64 entries at a time on 1 to 7 workers, and an error in a piece named by its part\n");

  ## rayeval_spread in the workers: the one call's rows, NaN where an entry
  ## keeps no path, bit for bit, whole parts and pieces.
  want = rayeval_spread (L1, C1, []);
  for w = [2 4]
    for n = [Inf 5]
      got = rayeval_parallel (w, args{:}, "reduce", "rayeval_spread", "chunk", n, "progress", false);
      assert (isequaln (got, want), "rayeval_spread by %d workers, %d entries at a time", w, n);
    endfor
  endfor
  printf ("rayeval_spread: reduced by 2 and 4 workers, whole parts and 5 entries at a time\n");
endfunction

function assert_left_nothing (tmp, what)
  listing = dir (tmp);
  names = setdiff ({listing.name}, {".", ".."});
  assert (isempty (names), "%s: rayeval_parallel left %s in TEMPDIR", what, strjoin (names, ", "));
endfunction

function restore_tmpdir (old, tmp)
  setenv ("TMPDIR", old);
  confirm_recursive_rmdir (false, "local");
  rmdir (tmp, "s");
endfunction

function args = big_request ()
  ## 3000 paths of up to 4 points, 40 scene columns, 64 entries, boxes.
  rand ("seed", 7);
  O = 200; V = 40; R = 3000; S = 64;
  t = [floor(rand (R, 1) * 3), floor(rand (R, 4) * (O + 1))];
  scene = struct ("O", O, "positions", rand (3, V, O) * 100, ...
                  "coefficients", complex (randn (O, V), randn (O, V)));
  lo = rand (3, 20) * 90; hi = lo + 5;
  box = struct ("O", 20, "x", [lo(1, :); hi(1, :); lo(1, :)], "y", [lo(2, :); hi(2, :); lo(2, :)], ...
                "z", [lo(3, :); hi(3, :); lo(3, :)]);
  args = {uint16(t), scene, rand(3, S) * 100, rand(3, S) * 100, uint8(1), ...
          int32(1 + mod (0:S-1, V)), box};
endfunction
