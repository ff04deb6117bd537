function scaleout_nodes_bench (mexdir, inst_dir, cases_file, shared, slurm_module, rounds)
  ## The city scene's one call against Slurm jobs of 4, 8 and 12 parts on a
  ## running cluster (SHARED: its shared folder; SLURM_MODULE: the module's
  ## folder as the nodes see it), without and with the reduction to the
  ## received power per entry (a function file the job folder carries).
  ## Every result is checked bit for bit against the one call (and its
  ## reduction); the rounds take turns, and each configuration keeps its
  ## best time.  Prints which nodes ran the parts of each job.
  here = fileparts (mfilename ("fullpath"));
  addpath (mexdir); addpath (inst_dir, "-end"); addpath (fullfile (here, "octave"));
  cases = bench_read_cases (cases_file);
  args = cases{1};
  S = columns (args{6});
  [L1, C1] = rayeval (args{:});
  ref = received_power (L1, C1, 1:S);
  printf ("%d admitted paths x %d entries = %d cells, %d boxes; load %s\n", rows (L1), S, numel (L1), ...
          args{7}.O, load_text ());
  cluster = struct ("folder", shared, "module", slurm_module);
  configs = {"one call", 1, ""; "Slurm", 4, ""; "Slurm", 4, "received_power"; ...
             "Slurm", 8, ""; "Slurm", 8, "received_power"; "Slurm", 12, ""; "Slurm", 12, "received_power"};
  best = inf (1, rows (configs));
  hosts = cell (1, rows (configs));
  for round = 1:rounds
    printf ("round %d of %d, load %s\n", round, rounds, load_text ());
    for c = 1:rows (configs)
      tic ();
      if (strcmp (configs{c, 1}, "one call"))
        [L, C] = rayeval (args{:});
        t = toc ();
        assert (isequal (L, L1) && isequal (C, C1));
      else
        extra = {};
        if (! isempty (configs{c, 3}))
          extra = {"reduce", configs{c, 3}};
        endif
        job = rayeval_slurm_submit (setfield (cluster, "parts", configs{c, 2}), args{:}, extra{:});
        if (isempty (extra))
          [L, C] = rayeval_slurm_collect (job, "poll", 0.2, "progress", false);
          t = toc ();
          assert (isequal (L, L1) && isequal (C, C1), "Slurm, %d parts", configs{c, 2});
        else
          out = rayeval_slurm_collect (job, "poll", 0.2, "progress", false);
          t = toc ();
          assert (isequal (out, ref), "Slurm, %d parts, reduced", configs{c, 2});
        endif
        hosts{c} = part_hosts (job);
        remove_job (job.dir);
      endif
      L = []; C = [];
      best(c) = min (best(c), t);
    endfor
  endfor
  printf ("\n| Road | Parts | Reduction | Wall time | Speed-up over the one call | Parts per node |\n|---|---|---|---|---|---|\n");
  for c = 1:rows (configs)
    printf ("| %s | %d | %s | %.2f s | %.2f | %s |\n", configs{c, 1}, configs{c, 2}, ...
            ifelse_text (configs{c, 3}, "-"), best(c), best(1) / best(c), ifelse_text (hosts{c}, "-"));
  endfor
  printf ("\nload at the end: %s\n", load_text ());
endfunction

function text = part_hosts (job)
  ## Each part's status file ends with the node that ran it.
  files = dir (fullfile (job.dir, "parts", "part-*.status"));
  names = {};
  for k = 1:numel (files)
    w = strsplit (strtrim (fileread (fullfile (job.dir, "parts", files(k).name))));
    names{end+1} = w{end};
  endfor
  [u, ~, j] = unique (names);
  counts = accumarray (j(:), 1);
  text = strjoin (arrayfun (@(k) sprintf ("%s %d", u{k}, counts(k)), 1:numel (u), "UniformOutput", false), ", ");
endfunction

function remove_job (d)
  confirm_recursive_rmdir (false, "local");
  rmdir (d, "s");
endfunction

function t = ifelse_text (t, fallback)
  if (isempty (t))
    t = fallback;
  endif
endfunction

function t = load_text ()
  t = strtrim (fileread ("/proc/loadavg"));
  w = strsplit (t);
  t = strjoin (w(1:3), " ");
endfunction
