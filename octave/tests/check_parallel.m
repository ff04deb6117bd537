function check_parallel (mexdir, inst_dir)
  ## rayeval_parallel with 1, 2 and 4 workers gives the one call's results
  ## bit for bit, on random scenes and on one scene large enough that every
  ## worker has real work; a bad argument list gives the one call's error.
  ## The workers' files go to a private folder below TEMPDIR: pointed here
  ## at a folder of this test, which must be empty again after every call,
  ## after a success as after a failing part.  Its name holds a blank and
  ## the glob characters [, * and ?, which Octave's dir and delete read as
  ## a pattern: only the exact names may be listed and removed.
  addpath (mexdir); addpath (inst_dir, "-end");
  pkg load parallel
  tmp = [tempname() " [x]*?"];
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
  check_private_folder (tmp, cases{end});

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
  wantSpread = rayeval_spread (L1, C1, []);
  for w = [2 4]
    for n = [Inf 5]
      got = rayeval_parallel (w, args{:}, "reduce", "rayeval_spread", "chunk", n, "progress", false);
      assert (isequaln (got, wantSpread), "rayeval_spread by %d workers, %d entries at a time", w, n);
    endfor
  endfor
  printf ("rayeval_spread: reduced by 2 and 4 workers, whole parts and 5 entries at a time\n");

  ## A part that fails outside the reduction (its worker cannot save the
  ## output, or is ended) is run once more; what fails again fails the call,
  ## naming the part, its entries and the cause.  With 'reduce' nothing but
  ## the joined reduction ever comes back, and nothing stays in TEMPDIR.
  ## An output that cannot be saved (a containers.Map): every part, twice.
  try
    got = rayeval_parallel (4, args{:}, "reduce", @(L, C, e) containers.Map (), "join", "cell", "progress", false);
    error ("an output that cannot be saved gave a %s of size %s", class (got), mat2str (size (got)));
  catch e
    assert (! isempty (regexp (e.message, ['^rayeval_parallel: 4 of 4 parts failed, also when run again; ' ...
                                           'nothing is returned\.\npart 1 \(entries 1\.\.16\): saving its output: ' ...
                                           '.*\npart 4 \(entries 49\.\.64\): saving its output: '], "once")), e.message);
  end_try_catch
  assert_left_nothing (tmp, "an output that cannot be saved");
  ## A worker ended once: its part is run again, and the result is whole.
  marker = [tempname() "-ended"];
  for chunk = [Inf 5]
    got = rayeval_parallel (4, args{:}, "reduce", {@reduction_that_dies, 40, marker, getpid()}, ...
                            "chunk", chunk, "progress", false);
    assert (exist (marker, "file") == 2, "the worker of part 3 was not ended");
    unlink (marker);
    assert (isequal (got, want), "a part run again after its worker was ended (chunk %d)", chunk);
    assert_left_nothing (tmp, "a worker ended once");
  endfor
  ## Ended every time: the call fails naming part 3 and what happened.
  try
    got = rayeval_parallel (4, args{:}, "reduce", {@reduction_that_dies, 40, "", getpid()}, "progress", false);
    error ("a part whose worker is always ended gave a %s of size %s", class (got), mat2str (size (got)));
  catch e
    assert (! isempty (regexp (e.message, ['^rayeval_parallel: [1-4] of 4 parts failed, also when run again; ' ...
                                           'nothing is returned\.\n(.*\n)?part 3 \(entries 33\.\.48\): ' ...
                                           'no result: a worker process ended'], "once")), e.message);
  end_try_catch
  assert_left_nothing (tmp, "a worker ended every time");
  ## The workers ended above leave parcellfun fit for the next call.
  got = {};
  evalc ("[got{1:2}] = rayeval_parallel (4, args{:}, 'progress', false);");
  assert_same_result (got{:}, L1, C1, "after a worker was ended");
  printf ("failed parts: run once more, else named with their entries and the cause; never another result\n");
endfunction

function check_private_folder (tmp, args)
  ## The workers' folder counts only when this call made it.  A stand-in
  ## mkdir (ahead of Octave's on the path) plants at each new folder's name
  ## what another user could put there between the look and mkdir: a link
  ## to a private folder, a folder of another user (as root only), one of
  ## mode 0755, one that is not empty.  Each is refused, the call fails
  ## after its 20 names saying why, and nothing is written into what was
  ## planted.
  target = [tmp "-target"];
  fake = [tmp "-fake"];
  old = umask (077);
  assert (mkdir (target) && mkdir (fake));
  umask (old);
  cleanup = onCleanup (@() cellfun (@remove_dir, {target, fake}));
  fid = fopen (fullfile (fake, "mkdir.m"), "w");
  fprintf (fid, "%s\n", ...
    "function [status, msg, msgid] = mkdir (d)", ...
    "  [where, leaf] = fileparts (d);", ...
    "  status = true; msg = ''; msgid = '';", ...
    "  if (! strcmp (where, getenv ('RAYEVAL_CHECK_PLANT_IN')) || ! strncmp (leaf, 'rayeval-parallel-', 17))", ...
    "    [status, msg, msgid] = __mkdir__ (where, leaf);", ...
    "    return;", ...
    "  endif", ...
    "  switch (getenv ('RAYEVAL_CHECK_PLANT'))", ...
    "    case 'link',  symlink (getenv ('RAYEVAL_CHECK_PLANT_TARGET'), d);", ...
    "    case 'owner', __mkdir__ (where, leaf); assert (system (sprintf ('chown 65534 ''%s''', d)) == 0);", ...
    "    case 'mode',  __mkdir__ (where, leaf); assert (system (sprintf ('chmod 755 ''%s''', d)) == 0);", ...
    "    case 'full',  __mkdir__ (where, leaf); fclose (fopen (fullfile (d, 'planted'), 'w'));", ...
    "  endswitch", ...
    "endfunction");
  fclose (fid);
  setenv ("RAYEVAL_CHECK_PLANT_IN", tmp);
  setenv ("RAYEVAL_CHECK_PLANT_TARGET", target);
  cases = {"link", "is a link or no folder"; "owner", "belongs to user 65534";
           "mode", "has mode 755"; "full", "is not empty"};
  if (getuid () != 0)
    printf ("private folder: not root, so no folder of another user is planted\n");
    cases(2, :) = [];
  endif
  want = sprintf ("rayeval_parallel: cannot create a private folder in %s: the last name tried, %s", ...
                  tempdir (), fullfile (tmp, "rayeval-parallel-"));
  for k = 1:rows (cases)
    setenv ("RAYEVAL_CHECK_PLANT", cases{k, 1});
    warning ("off", "Octave:shadowed-function", "local");
    addpath (fake);
    msg = "";
    try
      rayeval_parallel (4, args{:}, "progress", false);
    catch e
      msg = e.message;
    end_try_catch
    rmpath (fake);
    assert (strncmp (msg, want, numel (want)) && ! isempty (strfind (msg, cases{k, 2})), ...
            "%s: not the error of a planted folder:\n%s", cases{k, 1}, msg);
    planted = readdir (tmp);
    planted = planted(strncmp (planted, "rayeval-parallel-", 17));
    assert (numel (planted) == 20, "%s: %d names tried, not 20", cases{k, 1}, numel (planted));
    for n = planted'
      if (strcmp (cases{k, 1}, "link"))
        unlink (fullfile (tmp, n{1}));
      else
        remove_dir (fullfile (tmp, n{1}));
      endif
    endfor
  endfor
  assert (numel (readdir (target)) == 2, "something was written through the planted link");
  printf ("private folder: %s planted at its names refused\n", strjoin (cases(:, 1)', ", "));
endfunction

function assert_left_nothing (tmp, what)
  ## readdir, not dir: dir reads the name as a glob pattern.
  names = setdiff (readdir (tmp)', {".", ".."});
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
