function check_slurm (phase, mexdir, inst_dir, shared)
  ## The Slurm road against a real single-node cluster (started by
  ## tests/slurm/check_slurm.sh).  Phase "up": submit and collect a scene in
  ## 8 parts, bit for bit against one call; part files that are truncated or
  ## come from another job are rejected; a failing task and a cancelled task
  ## give the error that names the task, and resubmitting completes them; a
  ## 'join' handle; a job folder that this call did not make is refused; a
  ## job whose record fails after sbatch is cancelled; folder names that a
  ## shell would act on run no command; folder names with ':', which the
  ## nodes' addpath would cut, are refused.
  ## Phase "down" runs after the daemons were stopped: collect and submit end
  ## with a clear error within their bounds.
  addpath (mexdir); addpath (inst_dir, "-end");
  cluster = struct ("folder", shared, "module", mexdir);
  switch (phase)
    case "up"
      check_whole (cluster);
      check_reduce (cluster);
      check_join_handle (cluster);
      check_faults (cluster, mexdir);
      check_job_folder (cluster);
      check_record_after_sbatch (cluster);
      check_hostile_names (cluster, mexdir);
      ## A job that waits for ever, for phase "down".
      args = request (3);
      job = rayeval_slurm_submit (setfield (cluster, "sbatch", {"--hold"}), args{:});
      fid = fopen (fullfile (shared, "held-job"), "w"); fputs (fid, job.dir); fclose (fid);
    case "down"
      d = fileread (fullfile (shared, "held-job"));
      t = tic ();
      e = error_of (@() rayeval_slurm_collect (d, "timeout", 15, "poll", 2));
      took = toc (t);
      expect (e, "gave up after 15 s with 0 of 8 parts done; the Slurm controller does not answer", "Nothing is returned");
      assert (took < 60, "collect took %g s for a timeout of 15 s", took);
      args = request (4);
      before = job_folders (shared);
      e = error_of (@() rayeval_slurm_submit (setfield (cluster, "timeout", 20), args{:}));
      expect (e, "sbatch failed");
      assert (isequal (job_folders (shared), before), "a failed sbatch left its job folder");
  endswitch
  printf ("check_slurm %s: passed\n", phase);
endfunction

function check_whole (cluster)
  args = request (1);
  [L1, C1] = rayeval (args{:});
  job = rayeval_slurm_submit (setfield (cluster, "parts", 8), args{:});
  assert (job.parts, 8);
  [st, err] = stat (job.dir);
  assert (err, 0);
  assert (bitand (st.mode, 511) == 448, "job folder mode %o, not 700", bitand (st.mode, 511));
  [L, C] = rayeval_slurm_collect (job, "poll", 1);
  assert_same_result (L, C, L1, C1, "8 Slurm parts");
  assert (iscomplex (C1) && ndims (args{1}) == 3 && numel (args) == 7);

  ## Another job's part, then a truncated part: rejected, nothing returned;
  ## with the right file back the job collects again.
  other = request (2);
  job2 = rayeval_slurm_submit (setfield (cluster, "parts", 4), other{:});
  rayeval_slurm_collect (job2, "poll", 1);
  mine = fullfile (job.dir, "parts", "part-0002.mat");
  keep = [mine ".kept"];
  copyfile (mine, keep);
  copyfile (fullfile (job2.dir, "parts", "part-0002.mat"), mine);
  expect (error_of (@() rayeval_slurm_collect (job, "poll", 1)), ...
          "part 2 (Slurm task", "was written by another job");
  bytes = fileread (keep);
  fid = fopen (mine, "w"); fwrite (fid, bytes(1:floor (end / 2))); fclose (fid);
  expect (error_of (@() rayeval_slurm_collect (job, "poll", 1)), ...
          "part 2 (Slurm task", "cannot be read (truncated or damaged)");
  copyfile (keep, mine);
  [L, C] = rayeval_slurm_collect (job.dir, "poll", 1, "progress", false);
  assert_same_result (L, C, L1, C1, "8 Slurm parts, collected again");
endfunction

function check_refusals (cluster)
  ## Refused before anything is written or submitted: a bad argument list
  ## (with rayeval's own text), a word rayeval would not read, a module
  ## folder that is not there or holds no module, a shared or module folder
  ## whose name holds ':'.  An sbatch that fails
  ## (an unknown partition) leaves no job folder and says what sbatch said.
  args = request (5);
  bad = args; bad{6} = double (bad{6});
  want = error_of (@() rayeval (bad{:}));
  before = job_folders (cluster.folder);
  e = error_of (@() rayeval_slurm_submit (cluster, bad{:}));
  assert (strcmp (e, want), "not rayeval's error:\n%s\n%s", e, want);
  bad = args; bad{3} = bad{3}';
  assert (strcmp (error_of (@() rayeval_slurm_submit (cluster, bad{:})), error_of (@() rayeval (bad{:}))));
  expect (error_of (@() rayeval_slurm_submit (cluster, args{:}, "reducer", @sum)), ...
          "must be the name of an option (known: 'reduce', 'join'); got 'reducer'.");
  ## A reduction the nodes could not run: not found here, or anonymous.
  expect (error_of (@() rayeval_slurm_submit (cluster, args{:}, "reduce", "no_such_reduction_here")), ...
          "the reduction no_such_reduction_here is no function on this machine's path");
  expect (error_of (@() rayeval_slurm_submit (cluster, args{:}, "reduce", @(L, C, e) e)), ...
          "must name a function file for the nodes; got the anonymous function");
  expect (error_of (@() rayeval_slurm_submit (setfield (cluster, "module", "/nonexistent/rayeval module"), args{:})), ...
          "module folder /nonexistent/rayeval module does not exist");
  expect (error_of (@() rayeval_slurm_submit (setfield (cluster, "module", cluster.folder), args{:})), ...
          sprintf ("module folder %s holds no rayeval.mex", cluster.folder));
  e = error_of (@() rayeval_slurm_submit (setfield (cluster, "partition", "nosuchpartition"), args{:}));
  expect (e, "sbatch failed (exit status 1)", "nvalid partition");
  ## A ':' (Octave's path separator) in the shared folder's name, also
  ## behind a link, or in the module folder's: a node's addpath would cut
  ## it, so every task would fail after sbatch; refused before anything is
  ## written, naming the option and the folder.
  [shared, module] = colon_folders (cluster);
  link = fullfile (cluster.folder, "link-to-colon");
  assert (symlink (shared, link) == 0);
  why = "whose name holds no ':' (Octave's path separator: the nodes could not put ";
  for c = {{"folder", shared, ["CLUSTER.folder must be a folder " why "the job's folder on their path, and every task would fail); got " shared]};
           {"folder", link, sprintf("CLUSTER.folder must be a folder %sthe job's folder on their path, and every task would fail); got %s (that is %s)", why, link, shared)};
           {"module", module, ["module must be a folder " why "it on their path, and every task would fail); got " module]}}'
    e = error_of (@() rayeval_slurm_submit (setfield (cluster, c{1}{1}, c{1}{2}), args{:}));
    expect (e, ["rayeval_slurm_submit: " c{1}{3}]);
  endfor
  assert (isempty (job_folders (shared)), "a refused submission left a job folder below %s", shared);
  assert (isequal (job_folders (cluster.folder), before), "a refused submission left a job folder");
endfunction

function [shared, module] = colon_folders (cluster)
  ## A shared folder and a module folder (with the module) whose names hold ':'.
  shared = fullfile (cluster.folder, "sha:red");
  module = fullfile (cluster.folder, "mod:ule");
  if (! isfolder (shared))
    assert (mkdir (shared) && mkdir (module));
    write_bytes (fullfile (module, "rayeval.mex"), read_bytes (fullfile (cluster.module, "rayeval.mex")));
  endif
endfunction

function v = wait_for (f, seconds, what)
  ## Polls F until it gives something non-empty, for at most SECONDS.
  t = tic ();
  while (isempty (v = f ()))
    assert (toc (t) < seconds, "waited %d s for %s", seconds, what);
    pause (0.5);
  endwhile
endfunction

function v = ifelse_empty (listing)
  ## Non-empty exactly when LISTING is empty.
  v = ifelse (isempty (listing), true, []);
endfunction

function v = ifelse (c, a, b)
  if (c)
    v = a;
  else
    v = b;
  endif
endfunction

function check_reduce (cluster)
  ## Reduced on the nodes: the package's profile and frequency response and
  ## a function file of this test folder (on no node's path: the job folder
  ## carries it) give what they give on the one call's results, bit for
  ## bit.  An error inside a reduction names its part; nothing comes back.
  args = request (1);
  [L1, C1] = rayeval (args{:});
  S = columns (L1);
  bins = struct ("binwidth", 2e-9, "maxdelay", 4e-7);
  f = [1e9 1.5e9 2.4e9];
  roads = {{"rayeval_pdp", bins}, rayeval_pdp(L1, C1, 1:S, bins); ...
           {@rayeval_cfr, f}, rayeval_cfr(L1, C1, 1:S, f); ...
           {"reduction_that_fails", 0}, reduction_that_fails(L1, C1, 1:S, 0)};
  for k = 1:rows (roads)
    job = rayeval_slurm_submit (setfield (cluster, "parts", 5), args{:}, "reduce", roads{k, 1});
    got = rayeval_slurm_collect (job, "poll", 1, "progress", false);
    assert (isequal (got, roads{k, 2}), "reduced on the nodes, road %d", k);
  endfor
  assert (exist (fullfile (job.dir, "lib", "reduction_that_fails.m"), "file") == 2, "the function file was not carried");
  job = rayeval_slurm_submit (setfield (cluster, "parts", 4), args{:}, "reduce", {"reduction_that_fails", 20});
  parts = rayeval_split (4, args{:});
  p = find (arrayfun (@(q) q.entries(1) <= 20 && 20 <= q.entries(2), parts));
  e = error_of (@() rayeval_slurm_collect (job, "poll", 1, "progress", false));
  expect (e, "1 of 4 parts failed; nothing is returned", sprintf ("part %d (Slurm task %s_%d)", p, job.id, p), ...
          "the reduction reduction_that_fails failed: reduction_that_fails: entry 20 is bad");
  printf ("reduce on the nodes: the profile, the frequency response and a carried function file\n");
endfunction

function names = job_folders (shared)
  ## readdir, not dir: dir reads a name as a glob pattern.
  names = readdir (shared)';
  names = sort (names(strncmp (names, "rayeval-", 8)
                      & cellfun (@(n) isfolder (fullfile (shared, n)), names)));
endfunction

function check_join_handle (cluster)
  ## 'join' an anonymous function that holds a value: the job record keeps
  ## it, and collect joins the nodes' profiles with it, handed the parts'
  ## entries, bit for bit.  (The record could not hold a handle once, and
  ## the folder of the job that sbatch had accepted was then removed under
  ## its tasks.)
  args = request (1);
  [L1, C1] = rayeval (args{:});
  bins = struct ("binwidth", 2e-9, "maxdelay", 4e-7);
  whole = rayeval_pdp (L1, C1, 1:columns (L1), bins);
  w = 3;
  join = @(outs, entries) {w * sum(cat (2, outs{:}), 2), entries};
  job = rayeval_slurm_submit (setfield (cluster, "parts", 5), args{:}, "reduce", {"rayeval_pdp", bins}, ...
                              "join", join);
  got = rayeval_slurm_collect (job, "poll", 1, "progress", false);
  parts = rayeval_split (5, args{:});
  assert (isequal (got, {w * sum(whole, 2), vertcat(parts.entries)}), "joined with the handle");
  printf ("join: an anonymous function, kept in the job record\n");
endfunction

function check_job_folder (cluster)
  ## The job folder counts only when this call made it.  A stand-in mkdir
  ## (ahead of Octave's on the path) plants at each new job folder's name
  ## what another user could put there between the look and mkdir: a link
  ## to a private folder, a folder of another user, one of mode 0755, one
  ## that is not empty.  Each is refused, the call fails after its 20 names
  ## saying why, and nothing is written into what was planted.
  base = fullfile (cluster.folder, "planted");
  target = fullfile (cluster.folder, "planted-target");
  fake = fullfile (cluster.folder, "fake-mkdir");
  assert (mkdir (base) && mkdir (target) && mkdir (fake));
  assert (system (sprintf ("chmod 700 '%s'", target)) == 0);
  write_text (fullfile (fake, "mkdir.m"), {
    "function [status, msg, msgid] = mkdir (parent, name)"
    "  if (nargin == 2) d = fullfile (parent, name); else d = parent; endif"
    "  [where, leaf] = fileparts (d);"
    "  status = true; msg = ''; msgid = '';"
    "  if (! strcmp (where, getenv ('RAYEVAL_CHECK_PLANT_IN')) || ! strncmp (leaf, 'rayeval-', 8))"
    "    [status, msg, msgid] = __mkdir__ (where, leaf);"
    "    return;"
    "  endif"
    "  switch (getenv ('RAYEVAL_CHECK_PLANT'))"
    "    case 'link',  symlink (getenv ('RAYEVAL_CHECK_PLANT_TARGET'), d);"
    "    case 'owner', __mkdir__ (where, leaf); system (['chown 65534 ' d]);"
    "    case 'mode',  __mkdir__ (where, leaf); system (['chmod 755 ' d]);"
    "    case 'full',  __mkdir__ (where, leaf); fclose (fopen (fullfile (d, 'planted'), 'w'));"
    "  endswitch"
    "endfunction"});
  real_base = canonicalize_file_name (base);
  setenv ("RAYEVAL_CHECK_PLANT_IN", real_base);
  setenv ("RAYEVAL_CHECK_PLANT_TARGET", target);
  cases = {"link", "is a link or no folder"; "owner", "belongs to user 65534";
           "mode", "has mode 755"; "full", "is not empty"};
  args = request (3);
  for k = 1:rows (cases)
    setenv ("RAYEVAL_CHECK_PLANT", cases{k, 1});
    warning ("off", "Octave:shadowed-function", "local");
    addpath (fake);
    e = error_of (@() rayeval_slurm_submit (setfield (cluster, "folder", base), args{:}));
    rmpath (fake);
    expect (e, sprintf ("rayeval_slurm_submit: cannot create a private folder in %s: the last name tried, %s/rayeval-", ...
                        real_base, real_base), cases{k, 2});
    assert (numel (job_folders (base)) == 20 * k, "%s: not 20 names tried", cases{k, 1});
  endfor
  assert (numel (readdir (target)) == 2, "something was written through the planted link");
  printf ("job folder: a planted link, another user's folder, mode 0755 and a full folder refused\n");
endfunction

function check_record_after_sbatch (cluster)
  ## sbatch accepts the job and then its record cannot be written (an sbatch
  ## in front of the real one puts a folder where job.mat goes): the job is
  ## cancelled, the error says so, and its folder stays.
  base = fullfile (cluster.folder, "record");
  bin = fullfile (base, "bin");
  assert (mkdir (base) && mkdir (bin));
  [st, real] = system ("command -v sbatch");
  assert (st == 0);
  write_text (fullfile (bin, "sbatch"), {
    "#!/bin/bash"
    "for a in \"$@\"; do case $a in --chdir=*) dir=${a#--chdir=};; esac; done"
    ["out=$('" strtrim(real) "' \"$@\") || { printf '%s\\n' \"$out\"; exit 1; }"]
    "mkdir -p -- \"$dir/job.mat/in-the-way\""
    "printf '%s\\n' \"$out\""});
  assert (system (sprintf ("chmod 700 '%s/sbatch'", bin)) == 0);
  args = request (3);
  path = getenv ("PATH");
  setenv ("PATH", [bin ":" path]);
  e = error_of (@() rayeval_slurm_submit (setfield (setfield (cluster, "folder", base), "sbatch", {"--hold"}), args{:}));
  setenv ("PATH", path);
  id = regexp (e, 'sbatch accepted job (\d+), but its record', "tokens", "once");
  assert (! isempty (id), "not the error of a record that failed after sbatch:\n%s", e);
  id = id{1};
  expect (e, sprintf ("Slurm job %s was cancelled (scancel %s)", id, id), "is kept");
  folders = job_folders (base);
  assert (numel (folders) == 1 && exist (fullfile (base, folders{1}, "input.mat"), "file") == 2, ...
          "the folder of the accepted job went");
  [~, out] = system (sprintf ("scontrol -o show job %s", id));
  expect (out, "JobState=CANCELLED");
  printf ("record failed after sbatch: job %s cancelled, folder kept\n", id);
endfunction

function check_hostile_names (cluster, mexdir)
  ## Folder names that a shell would act on: $(...), backquotes, a " that
  ## ends a double-quoted word, and glob characters.  The shared folder,
  ## the module folder and the folder of a reduction file the job carries
  ## have such names: the job runs and collects, bit for bit, no command of
  ## a name runs (no marker file appears where the shell would make it),
  ## and the folder of a job that sbatch refused is removed.
  stage = fullfile (cluster.folder, "hostile");
  word = "sh ar'ed $(touch marker-1) `touch marker-2` \"; touch marker-3; \" [x]*?";
  shared = fullfile (stage, word);
  module = fullfile (shared, ["module " word]);
  lib = fullfile (stage, ["lib " word]);
  assert (mkdir (stage) && mkdir (shared) && mkdir (module) && mkdir (lib));
  write_bytes (fullfile (module, "rayeval.mex"), read_bytes (fullfile (mexdir, "rayeval.mex")));
  write_text (fullfile (lib, "hostile_power.m"), {
    "function out = hostile_power (L, C, entries)"
    "  out = sum (abs (C) .^ 2, 1);"
    "endfunction"});
  args = request (1);
  [L1, C1] = rayeval (args{:});
  hostile = struct ("folder", shared, "module", module, "parts", 3);
  back = pwd ();
  cd (stage);
  addpath (lib);
  try
    job = rayeval_slurm_submit (hostile, args{:}, "reduce", "hostile_power");
    got = rayeval_slurm_collect (job, "poll", 1, "progress", false);
    e = error_of (@() rayeval_slurm_submit (setfield (hostile, "partition", "nosuchpartition"), args{:}));
  catch err
    cd (back); rmpath (lib);
    rethrow (err);
  end_try_catch
  cd (back); rmpath (lib);
  [~, found] = system (sprintf ("find '%s' -name 'marker-*'", cluster.folder));
  assert (isempty (strtrim (found)), "a command in a folder name ran:\n%s", found);
  assert (isequal (got, sum (abs (C1) .^ 2, 1)), "reduced in the hostile folders");
  assert (strncmp (job.dir, [shared "/rayeval-"], numel (shared) + 9), "job folder %s", job.dir);
  assert (exist (fullfile (job.dir, "lib", "hostile_power.m"), "file") == 2, "the reduction was not carried");
  expect (e, "sbatch failed");
  assert (isequal (job_folders (shared), {job.dir(numel (shared) + 2:end)}), "the refused job's folder stayed");
  printf ("hostile folder names: the job ran, no command ran\n");
endfunction

function write_text (file, lines)
  write_bytes (file, sprintf ("%s\n", lines{:}));
endfunction

function bytes = read_bytes (file)
  fid = fopen (file, "r");
  assert (fid >= 0, "cannot read %s", file);
  bytes = fread (fid, Inf, "*uint8");
  fclose (fid);
endfunction

function write_bytes (file, bytes)
  fid = fopen (file, "w");
  assert (fid >= 0, "cannot write %s", file);
  fwrite (fid, bytes);
  fclose (fid);
endfunction

function check_faults (cluster, mexdir)
  check_refusals (cluster);
  ## A module folder that is gone by the time the tasks run: every task
  ## fails with exit code 1, and the parts run again with a module.
  args = request (5);
  [L1, C1] = rayeval (args{:});
  gone = fullfile (cluster.folder, "module-gone");
  assert (mkdir (gone));
  assert (copyfile (fullfile (mexdir, "rayeval.mex"), gone));
  bad = setfield (setfield (setfield (cluster, "module", gone), "parts", 3), "sbatch", {"--hold"});
  job = rayeval_slurm_submit (bad, args{:});
  delete (fullfile (gone, "rayeval.mex"));
  assert (rmdir (gone));
  [st, out] = system (sprintf ("scontrol release %s 2>&1", job.id));
  assert (st == 0, "release: %s", out);
  e = error_of (@() rayeval_slurm_collect (job, "poll", 1));
  expect (e, "3 of 3 parts failed; nothing is returned", ...
          sprintf ("part 2 (Slurm task %s_2): exit code 1", job.id), ...
          sprintf ("module folder %s does not exist", gone));
  text = evalc ("job = rayeval_slurm_resubmit (job, struct ('module', mexdir, 'sbatch', {{}}));");
  expect (text, sprintf ("parts 1, 2 and 3 run again as Slurm job %s", job.id));
  [L, C] = rayeval_slurm_collect (job, "poll", 1);
  assert_same_result (L, C, L1, C1, "resubmitted after a missing module folder");
  ## Resubmitting with a module folder whose name holds ':' is refused as
  ## submitting is, before the job is looked at.
  [~, colon] = colon_folders (cluster);
  expect (error_of (@() rayeval_slurm_resubmit (job, struct ("module", colon))), ...
          ["rayeval_slurm_resubmit: module must be a folder whose name holds no ':' (Octave's path separator: " ...
           "the nodes could not put it on their path, and every task would fail); got " colon]);

  ## Octave that reports an error but exits 0: the tasks fail, named with
  ## the reason from their logs; with a sound Octave the parts complete.
  fake = setfield (setfield (cluster, "octave", fullfile (cluster.folder, "octave-error-at-exit")), "parts", 2);
  job = rayeval_slurm_submit (fake, args{:});
  e = error_of (@() rayeval_slurm_collect (job, "poll", 1));
  expect (e, "2 of 2 parts failed; nothing is returned", ...
          sprintf ("part 1 (Slurm task %s_1): exit code 1", job.id), ...
          "Octave reported an error (exit status 0); the part failed");
  job = rayeval_slurm_resubmit (job, struct ("octave", "octave-cli"));
  [L, C] = rayeval_slurm_collect (job, "poll", 1);
  assert_same_result (L, C, L1, C1, "resubmitted after an error report at exit");

  ## A task cancelled before it ran: named with its state; resubmitting
  ## runs that part alone.
  held = setfield (setfield (cluster, "parts", 4), "sbatch", {"--hold"});
  job = rayeval_slurm_submit (held, args{:});
  task = sprintf ("%s_3", job.id);
  [st, out] = system (sprintf ("scancel %s && scontrol release %s 2>&1", task, job.id));
  assert (st == 0, "scancel/release: %s", out);
  e = error_of (@() rayeval_slurm_collect (job, "poll", 1, "grace", 3));
  expect (e, "1 of 4 parts failed", sprintf ("part 3 (Slurm task %s): gone from the queue without a status file", task));
  before = job.id;
  text = evalc ("job = rayeval_slurm_resubmit (job, struct ('sbatch', {{}}));");
  assert (! strcmp (job.id, before));
  expect (text, sprintf ("part 3 runs again as Slurm job %s", job.id));
  left = dir (fullfile (job.dir, "logs", ".part-*"));
  assert (isempty (left), "temporary files left in logs/: %s", strjoin ({left.name}, ", "));

  [L, C] = rayeval_slurm_collect (job, "poll", 1);
  assert_same_result (L, C, L1, C1, "resubmitted after scancel");
  s = load (fullfile (job.dir, "job.mat"));
  assert (s.job.owner, {before, before, job.id, before});

  ## A task cancelled while it runs takes its temporary copy of the output
  ## with it.
  slow = fullfile (cluster.folder, "octave-slow");
  fid = fopen (slow, "w"); fputs (fid, "#!/bin/bash\nsleep 120\n"); fclose (fid);
  assert (system (sprintf ("chmod 700 '%s'", slow)) == 0);
  running = rayeval_slurm_submit (setfield (setfield (cluster, "octave", slow), "parts", 1), args{:});
  copy = wait_for (@() dir (fullfile (running.dir, "logs", ".part-1.*")), 60, "the running task's copy");
  assert (numel (copy) == 1);
  assert (system (sprintf ("scancel %s", running.id)) == 0);
  wait_for (@() ifelse_empty (dir (fullfile (running.dir, "logs", ".part-1.*"))), 60, "the copy to go");
  [~, out] = system (sprintf ("squeue -h -j %s 2>/dev/null", running.id));
  printf ("cancelled task: copy removed; queue now: %s\n", strtrim (out));
endfunction

function args = request (k)
  ## Scenes for the cluster: a 3-D uint16 table with boxes and partly real
  ## scene columns first, then random ones.
  if (k == 1)
    rand ("seed", 11);
    O = 60; V = 24; R = 400; S = 37;
    t = [floor(rand (R, 1, V) * 3), floor(rand (R, 3, V) * (O + 1))];
    im = randn (O, V); im(:, 1:3:end) = 0;
    scene = struct ("O", O, "positions", rand (3, V, O) * 50, "coefficients", complex (randn (O, V), im));
    lo = rand (3, 6) * 45; hi = lo + 4;
    box = struct ("O", 6, "x", [lo(1, :); hi(1, :); 0*lo(1, :)], "y", [lo(2, :); hi(2, :); 0*lo(1, :)], ...
                  "z", [lo(3, :); hi(3, :); 0*lo(1, :)]);
    args = {uint16(t), scene, rand(3, S) * 50, rand(3, S) * 50, uint8(1), ...
            int32(1 + mod ((0:S-1) * 7, V)), box};
  else
    seed = 5000 + k;
    do
      args = random_request (seed++);
    until (size (args{6}, 2) >= 6)
  endif
endfunction

function msg = error_of (f)
  msg = "";
  try
    f ();
  catch err
    msg = err.message;
  end_try_catch
  assert (! isempty (msg), "no error where one was due");
endfunction

function expect (msg, varargin)
  for k = 1:numel (varargin)
    assert (! isempty (strfind (msg, varargin{k})), "error lacks \"%s\":\n%s", varargin{k}, msg);
  endfor
endfunction
