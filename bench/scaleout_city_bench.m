function scaleout_city_bench (mexdir, inst_dir, cases_file, shared, slurm_module, rounds)
  ## Ordinary paths (1 to 3 points) in the city of 1,024 boxes, many
  ## snapshots: one evaluation of about 10 s on one core, measured side by
  ## side in one process as
  ##   - the one call (and, for every reduction, the one call and then the
  ##     reduction of its whole result);
  ##   - the best serial road to a reduction: 64 entries at a time in this
  ##     process, each piece evaluated and reduced at once;
  ##   - rayeval_parallel on 1, 2, 4 and 8 workers without 'reduce' and with
  ##     every reduction;
  ##   - with SHARED (the shared folder of a running Slurm cluster; the
  ##     module for the nodes in SLURM_MODULE, a folder they see), Slurm jobs
  ##     of 4, 8 and 12 parts.
  ## The reductions are per entry: the received power sum(abs(C).^2, 1) and,
  ## where they exist, rayeval_pdp (10 ns bins up to 4 us) and rayeval_cfr
  ## (8 frequencies).  Every result is held against the one call bit for bit
  ## (isequal), every reduced one against the reduction of the one call.
  ##
  ## Every configuration runs once per round; the rounds are interleaved
  ## (each round starts one configuration further on), and each
  ## configuration keeps its best round, so a busy moment of the machine
  ## falls on different configurations in different rounds.  A first
  ## round of one run each, not counted, faults the memory in.
  ##
  ## Where the time of rayeval_parallel goes: the same steps as
  ## rayeval_parallel takes (the argument list saved once, each worker
  ## loading it, splitting, evaluating and saving its part, this process
  ## loading and joining), with a timestamp between the steps in this
  ## process and in the workers (time (), the same clock everywhere), for
  ## 2, 4 and 8 workers with and without the power reduction; beside them
  ## every part of each split evaluated alone in this process, and
  ## parcellfun with nothing to do.
  addpath (mexdir); addpath (inst_dir, "-end");
  here = fileparts (mfilename ("fullpath"));
  addpath (fullfile (here, "octave"));
  pkg load parallel
  if (nargin < 6 || isempty (rounds))
    rounds = 3;
  endif
  slurm = nargin >= 4 && ! isempty (shared);

  cases = bench_read_cases (cases_file);
  args = cases{1};
  S = columns (args{6});
  W_list = [1 2 4 8];
  printf ("scene: %s\n", cases_file);

  red = reductions ();
  [L1, C1] = rayeval (args{:});
  printf ("%d admitted paths x %d entries = %d cells (%.1f GB of results), %d boxes, %.0f %% of the cells blocked\n", ...
          rows (L1), S, numel (L1), 24 * numel (L1) / 1e9, args{7}.O, 100 * nnz (C1 == 0) / numel (C1));
  ref = cell (1, numel (red));
  for r = 1:numel (red)
    ref{r} = red(r).fn (L1, C1, 1:S);
  endfor
  printf ("reductions: %s\n", strjoin ({red.name}, ", "));
  printf ("machine: %d cores; load at the start: %s\n", nproc (), load_text ());

  ## The configurations, one run of each per round.
  cfg = struct ("road", {}, "parts", {}, "red", {}, "kind", {}, "n", {});
  cfg(end+1) = struct ("road", "one call", "parts", "1", "red", 0, "kind", "one", "n", 1);
  for r = 1:numel (red)
    cfg(end+1) = struct ("road", "one process, 64 entries at a time", "parts", sprintf ("%d", ceil (S / 64)), ...
                         "red", r, "kind", "chunks", "n", 64);
  endfor
  for w = W_list
    for r = 0:numel (red)
      cfg(end+1) = struct ("road", "rayeval_parallel", "parts", sprintf ("%d workers", w), ...
                           "red", r, "kind", "parallel", "n", w);
    endfor
  endfor
  for w = [2 4 8]
    cfg(end+1) = struct ("road", "steps timed", "parts", sprintf ("%d workers", w), "red", 0, "kind", "steps", "n", w);
    cfg(end+1) = struct ("road", "steps timed", "parts", sprintf ("%d workers", w), "red", 1, "kind", "steps", "n", w);
    cfg(end+1) = struct ("road", "parts alone", "parts", sprintf ("%d parts", w), "red", 1, "kind", "alone", "n", w);
  endfor
  cfg(end+1) = struct ("road", "parcellfun, nothing to do", "parts", "8 workers", "red", 0, "kind", "noop", "n", 8);
  if (slurm)
    for n = [4 8 12]
      cfg(end+1) = struct ("road", "Slurm submit + collect", "parts", sprintf ("%d parts", n), ...
                           "red", 0, "kind", "slurm", "n", n);
    endfor
  endif

  C = numel (cfg);
  best = Inf (1, C);            # best wall time of each configuration
  best_load = zeros (1, C);     # the 1-minute load when that run started
  best_steps = cell (1, C);     # the step times of the best run ("steps")
  extra = zeros (numel (red), rounds + 1);   # one call + reduction r, per round
  for round = 0:rounds
    if (round == 0)
      printf ("warm-up round (not counted): every configuration once\n");
      order = 1:C;
    else
      printf ("round %d of %d, load %s\n", round, rounds, load_text ());
      order = 1 + mod ((0:C-1) + round - 1, C);
    endif
    fflush (stdout);
    for c = order
      ld = load_now ();
      [t, steps, tr] = run_one (cfg(c), args, red, L1, C1, ref, shared, slurm_module);
      if (strcmp (cfg(c).kind, "one"))
        extra(:, round + 1) = t + tr(:);
      endif
      if (round > 0 && t < best(c))
        best(c) = t; best_load(c) = ld; best_steps{c} = steps;
      endif
    endfor
  endfor
  one_with = min (extra(:, 2:end), [], 2);

  ## The table of roads.
  one = best(strcmp ({cfg.kind}, "one"));
  serial = one_with;
  for r = 1:numel (red)
    k = find (strcmp ({cfg.kind}, "chunks") & [cfg.red] == r);
    serial(r) = min (serial(r), best(k));
  endfor
  printf ("\n| Road | Workers / parts | Reduction | Wall time | Speed-up over the one call | Speed-up over the best serial road | Load |\n");
  printf ("|---|---|---|---|---|---|---|\n");
  for c = 1:C
    k = cfg(c).kind;
    if (any (strcmp (k, {"steps", "alone", "noop"})))
      continue;
    endif
    r = cfg(c).red;
    name = "-";
    s = one;
    if (r > 0)
      name = red(r).name;
      s = serial(r);
    endif
    printf ("| %s | %s | %s | %.2f s | %.2f | %.2f | %.1f |\n", cfg(c).road, cfg(c).parts, name, ...
            best(c), one / best(c), s / best(c), best_load(c));
    if (strcmp (k, "one"))
      for q = 1:numel (red)
        printf ("| one call, then the reduction of it all | 1 | %s | %.2f s | %.2f | %.2f | - |\n", ...
                red(q).name, one_with(q), one / one_with(q), serial(q) / one_with(q));
      endfor
    endif
  endfor
  printf ("\nSpeed-up over the one call: the one call's time (rayeval alone) over the road's; over the best serial\n");
  printf ("road: the quickest road in one process to the same output: for a reduction the one call and then the\n");
  printf ("reduction, or 64 entries at a time evaluated and reduced at once, whichever was quicker.  Load: the\n");
  printf ("1-minute load average when the best run started.\n");

  ## Where the time goes.
  noop = best(strcmp ({cfg.kind}, "noop"));
  printf ("\nWhere the time of rayeval_parallel goes (the same steps, timed; best total of the rounds):\n\n");
  head = "| Step |";
  line = "|---|";
  cols = [];
  for w = [2 4 8]
    for r = [0 1]
      cols(end+1) = find (strcmp ({cfg.kind}, "steps") & [cfg.n] == w & [cfg.red] == r);
      head = [head, sprintf(" %d workers%s |", w, ifelse_text (r, ", power", ""))];
      line = [line, "---|"];
    endfor
  endfor
  printf ("%s\n%s\n", head, line);
  names = {"check and split here, save the arguments", ...
           "parcellfun until the first worker starts", ...
           "parcellfun until the last worker starts", ...
           "worker: load the arguments and split", ...
           "worker: rayeval on its part, quickest - slowest", ...
           "worker: the reduction", ...
           "worker: save its results", ...
           "worker: free its results", ...
           "parcellfun after the last worker ends", ...
           "here: load the parts", ...
           "here: join them", ...
           "here: remove the folder", ...
           "total", ...
           "rayeval_parallel in the same rounds"};
  for i = 1:numel (names)
    printf ("| %s |", names{i});
    for c = cols
      st = best_steps{c};
      if (i == 5)
        printf (" %.2f - %.2f s |", st.part(1), st.part(2));
      elseif (i == 14)
        k = find (strcmp ({cfg.kind}, "parallel") & [cfg.n] == cfg(c).n & [cfg.red] == cfg(c).red);
        printf (" %.2f s |", best(k));
      else
        printf (" %.3f s |", st.v(i - (i > 5)));
      endif
    endfor
    printf ("\n");
  endfor
  printf ("\nEach part of a split alone in this process, one after the other (rayeval, then the power), against\n");
  printf ("the same parts all at once in the workers (the steps timed above, with the power):\n\n");
  printf ("| Split | Alone: quickest - slowest part | Alone: all parts | Side by side: quickest - slowest | Slowest side by side / slowest alone |\n");
  printf ("|---|---|---|---|---|\n");
  for w = [2 4 8]
    a = best_steps{find (strcmp ({cfg.kind}, "alone") & [cfg.n] == w)}.each;
    st = best_steps{find (strcmp ({cfg.kind}, "steps") & [cfg.n] == w & [cfg.red] == 1)};
    printf ("| %d parts | %.2f - %.2f s | %.2f s | %.2f - %.2f s | %.2f |\n", w, min (a), max (a), sum (a), ...
            st.work(1), st.work(2), st.work(2) / max (a));
  endfor
  printf ("\nparcellfun on 8 workers with nothing to do: %.3f s a call.\n", noop);
  [~, status] = system (sprintf ("grep VmHWM /proc/%d/status", getpid ()));
  printf ("peak memory of this process: %s", regexprep (status, '^VmHWM:\s*', ''));
  printf ("load at the end: %s\n", load_text ());
endfunction

function red = reductions ()
  ## Per-entry reductions, each a function of (lengths, coefficients,
  ## entries) that works column by column, so that the parts' outputs side
  ## by side are the whole call's, bit for bit.
  red = struct ("name", "power", "fn", @(L, C, e) sum (abs (C) .^ 2, 1));
  if (exist ("rayeval_pdp", "file"))
    ## Fixed bins (a width and the delay they reach), so that every part
    ## has the same; the longest path of the scene is 1,147 m, 3.8 us.
    red(end+1) = struct ("name", "rayeval_pdp", "fn", ...
                         @(L, C, e) rayeval_pdp (L, C, e, struct ("binwidth", 10e-9, "maxdelay", 4e-6)));
  endif
  if (exist ("rayeval_cfr", "file"))
    red(end+1) = struct ("name", "rayeval_cfr", "fn", ...
                         @(L, C, e) rayeval_cfr (L, C, e, 2.4e9 + (-4:3) * 2.5e6));
  endif
endfunction

function [t, steps, tr] = run_one (cfg, args, red, L1, C1, ref, shared, slurm_module)
  ## One run of a configuration, timed; its result is checked afterwards,
  ## outside the time.
  steps = [];
  tr = [];
  S = columns (args{6});
  r = cfg.red;
  switch (cfg.kind)
    case "one"
      tic (); [L, C] = rayeval (args{:}); t = toc ();
      check (isequal (L, L1) && isequal (C, C1), "the one call");
      clear L C
      ## The reductions of the whole result, timed on the reference
      ## result (the same bits, equally resident), so that only one
      ## whole result besides the reference is ever held.
      tr = zeros (1, numel (red));
      for q = 1:numel (red)
        tic (); out = red(q).fn (L1, C1, 1:S); tr(q) = toc ();
        check (isequal (out, ref{q}), sprintf ("the %s of the one call", red(q).name));
      endfor
    case "chunks"
      tic ();
      parts = rayeval_split (ceil (S / cfg.n), args{:});
      outs = cell (1, numel (parts));
      for k = 1:numel (parts)
        [L, C] = rayeval (parts(k).args{:});
        outs{k} = red(r).fn (L, C, parts(k).entries(1):parts(k).entries(2));
      endfor
      out = [outs{:}];
      t = toc ();
      check (isequal (out, ref{r}), sprintf ("%s, 64 entries at a time", red(r).name));
    case "parallel"
      if (r == 0)
        tic (); [L, C] = rayeval_parallel (cfg.n, args{:}, "progress", false); t = toc ();
        check (isequal (L, L1) && isequal (C, C1), sprintf ("rayeval_parallel, %d workers", cfg.n));
      else
        tic (); out = rayeval_parallel (cfg.n, args{:}, "progress", false, "reduce", red(r).fn); t = toc ();
        check (isequal (out, ref{r}), sprintf ("rayeval_parallel, %d workers, %s", cfg.n, red(r).name));
      endif
    case "steps"
      fn = [];
      if (r > 0)
        fn = red(r).fn;
      endif
      [steps, out, L, C] = timed_steps (cfg.n, args, fn);
      t = steps.v(end);
      if (r == 0)
        check (isequal (L, L1) && isequal (C, C1), sprintf ("the timed steps, %d workers", cfg.n));
      else
        check (isequal (out, ref{r}), sprintf ("the timed steps, %d workers, %s", cfg.n, red(r).name));
      endif
    case "alone"
      ## Every part of the split, one after the other in this process:
      ## what each costs without the others beside it.
      parts = rayeval_split (cfg.n, args{:});
      steps.each = zeros (1, numel (parts));
      for k = 1:numel (parts)
        e = parts(k).entries(1):parts(k).entries(2);
        tic (); [L, C] = rayeval (parts(k).args{:}); out = red(r).fn (L, C, e); steps.each(k) = toc ();
        check (isequal (out, ref{r}(:, e)), sprintf ("part %d of %d alone", k, cfg.n));
      endfor
      t = sum (steps.each);
    case "noop"
      tic ();
      ok = parcellfun (cfg.n, @nothing, num2cell (1:cfg.n), "UniformOutput", true, "VerboseLevel", 0);
      t = toc ();
      check (all (ok), "parcellfun with nothing to do");
    case "slurm"
      ## No reduction yet on the Slurm road: every cell comes back.
      tic ();
      job = rayeval_slurm_submit (struct ("folder", shared, "parts", cfg.n, "module", slurm_module), args{:});
      [L, C] = rayeval_slurm_collect (job, "poll", 0.2, "progress", false);
      t = toc ();
      check (isequal (L, L1) && isequal (C, C1), sprintf ("Slurm, %d parts", cfg.n));
      confirm_recursive_rmdir (false, "local");
      rmdir (job.dir, "s");
  endswitch
endfunction

function [steps, out, L, C] = timed_steps (W, args, fn)
  ## rayeval_parallel's steps (Octave road), each between two timestamps:
  ## the argument check and the split here, the argument list saved once,
  ## parcellfun running one part per worker, the parts loaded, joined, the
  ## folder removed.  The workers stamp their own steps (load and split,
  ## evaluate, reduce, save, free).
  out = []; L = []; C = [];
  t0 = time ();
  rayeval_check (args{:});
  parts = rayeval_split (W, args{:});
  P = numel (parts);
  folder = tempname (tempdir (), "rayeval-bench-");
  mkdir (folder);
  workers = W; varargin = args; reduce = fn;
  save ("-binary", fullfile (folder, "input.bin"), "workers", "varargin", "reduce");
  t1 = time ();
  tw = parcellfun (min (W, P), @timed_part, num2cell (1:P), repmat ({folder}, 1, P), ...
                   "UniformOutput", false, "VerboseLevel", 0);
  t2 = time ();
  tw = vertcat (tw{:});
  Lp = cell (1, P); Cp = Lp; outs = Lp;
  for k = 1:P
    file = fullfile (folder, sprintf ("part-%d.bin", k));
    s = load (file);
    if (isempty (fn))
      Lp{k} = s.L; Cp{k} = s.C;
    else
      outs{k} = s.out;
    endif
    s = [];
    delete (file);
  endfor
  t3 = time ();
  if (isempty (fn))
    [L, C] = rayeval_merge (parts, Lp, Cp);
  else
    out = cat (2, outs{:});
  endif
  Lp = []; Cp = [];
  t4 = time ();
  delete (fullfile (folder, "input.bin"));
  rmdir (folder);
  t5 = time ();
  ## Worker stamps: start, arguments in, evaluated, reduced, saved, freed.
  part = tw(:, 3) - tw(:, 2);
  steps.part = [min(part), max(part)];
  work = tw(:, 4) - tw(:, 2);                  # evaluation and reduction
  steps.work = [min(work), max(work)];
  steps.v = [t1 - t0, min(tw(:, 1)) - t1, max(tw(:, 1)) - t1, max(tw(:, 2) - tw(:, 1)), ...
             max(tw(:, 4) - tw(:, 3)), max(tw(:, 5) - tw(:, 4)), max(tw(:, 6) - tw(:, 5)), ...
             t2 - max(tw(:, 6)), t3 - t2, t4 - t3, t5 - t4, t5 - t0];
endfunction

function t = timed_part (k, folder)
  ## A worker's part, as rayeval_parallel's worker does it, with stamps.
  t = zeros (1, 6);
  t(1) = time ();
  s = load (fullfile (folder, "input.bin"));
  parts = rayeval_split (s.workers, s.varargin{:});
  t(2) = time ();
  [L, C] = rayeval (parts(k).args{:});
  t(3) = time ();
  file = fullfile (folder, sprintf ("part-%d.bin", k));
  if (isempty (s.reduce))
    t(4) = t(3);
    save ("-binary", file, "L", "C");
  else
    out = s.reduce (L, C, parts(k).entries(1):parts(k).entries(2));
    t(4) = time ();
    save ("-binary", file, "out");
  endif
  t(5) = time ();
  L = []; C = [];
  t(6) = time ();
endfunction

function ok = nothing (k)
  ok = true;
endfunction

function check (ok, what)
  if (! ok)
    error ("scaleout_city_bench: %s differs from the one call", what);
  endif
endfunction

function x = load_now ()
  x = sscanf (fileread ("/proc/loadavg"), "%f", 1);
endfunction

function s = load_text ()
  v = sscanf (fileread ("/proc/loadavg"), "%f", 3);
  s = sprintf ("%.2f %.2f %.2f", v);
endfunction

function s = ifelse_text (c, a, b)
  if (c)
    s = a;
  else
    s = b;
  endif
endfunction
