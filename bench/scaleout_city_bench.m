function scaleout_city_bench (mexdir, inst_dir, cases_file, shared, slurm_module, rounds, max_workers)
  ## Ordinary paths (1 to 3 points) in the city of 1,024 boxes, many
  ## snapshots: one evaluation of about 10 s on one core, measured side by
  ## side in one process as
  ##   - the one call (and, for every reduction, the one call and then the
  ##     reduction of its whole result);
  ##   - the best serial road to a reduction: N entries at a time in this
  ##     process, each piece evaluated and reduced at once;
  ##   - rayeval_parallel on 1, 2, 4 and 8 workers without 'reduce', with
  ##     every reduction, and with every reduction and 'chunk' N;
  ##   - with SHARED (the shared folder of a running Slurm cluster; the
  ##     module for the nodes in SLURM_MODULE, a folder they see), Slurm jobs
  ##     of 4, 8 and 12 parts without and with every reduction.
  ## MAX_WORKERS, when given, leaves out the rows of more workers.
  ## The reductions are per entry: the received power sum(abs(C).^2, 1)
  ## (received_power.m) and, where they exist, rayeval_pdp (10 ns bins up
  ## to 4 us) and rayeval_cfr (8 frequencies), each given as a function
  ## file and its settings, as both roads take them.  Every result is held against the one call bit for bit
  ## (isequal), every reduced one against the reduction of the one call.
  ##
  ## Every configuration runs once per round; the rounds are interleaved
  ## (each round starts one configuration further on), and each
  ## configuration keeps its best round, so a busy moment of the machine
  ## falls on different configurations in different rounds.  The one call,
  ## the yardstick of every row, runs twice a round, half a round apart.
  ## A short warm-up, not counted, starts the workers and faults the memory
  ## of a whole result in.
  ##
  ## Where the time of rayeval_parallel goes: the same steps as
  ## rayeval_parallel takes (the argument list saved once, each worker
  ## loading it, splitting, evaluating and saving its part, this process
  ## loading and joining), with a timestamp between the steps in this
  ## process and in the workers (time (), the same clock everywhere), for
  ## 2, 4 and 8 workers without a reduction, with the power, and with the
  ## power and 'chunk'; beside them every part of each split evaluated
  ## alone in this process, and parcellfun with nothing to do.
  addpath (mexdir); addpath (inst_dir, "-end");
  here = fileparts (mfilename ("fullpath"));
  addpath (fullfile (here, "octave"));
  pkg load parallel
  if (nargin < 6 || isempty (rounds))
    rounds = 3;
  endif
  slurm = nargin >= 4 && ! isempty (shared);
  if (nargin < 7 || isempty (max_workers) || isnan (max_workers))
    max_workers = Inf;
  endif

  cases = bench_read_cases (cases_file);
  args = cases{1};
  S = columns (args{6});
  printf ("scene: %s\n", cases_file);

  red = reductions ();
  [L1, C1] = rayeval (args{:});
  printf ("%d admitted paths x %d entries = %d cells (%.1f GB of results), %d boxes, %.0f %% of the cells blocked\n", ...
          rows (L1), S, numel (L1), 24 * numel (L1) / 1e9, args{7}.O, 100 * nnz (C1 == 0) / numel (C1));
  ref = cell (1, numel (red));
  for r = 1:numel (red)
    ref{r} = reduce (red(r), L1, C1, 1:S);
  endfor
  printf ("reductions: %s\n", strjoin (arrayfun (@(x) sprintf ("%s (%d entries at a time with 'chunk')", ...
                                                              x.name, x.chunk), red, "UniformOutput", false), ", "));
  printf ("machine: %d cores; load at the start: %s\n", nproc (), load_text ());

  ## The configurations, one run of each per round.  A configuration with
  ## a reduction r > 0 and chunk true evaluates red(r).chunk entries at a
  ## time.
  cfg = struct ("road", {}, "parts", {}, "red", {}, "chunk", {}, "kind", {}, "n", {});
  add = @(cfg, road, parts, r, chunk, kind, n) ...
        [cfg, struct("road", road, "parts", parts, "red", r, "chunk", chunk, "kind", kind, "n", n)];
  cfg = add (cfg, "one call", "1", 0, false, "one", 1);
  for r = 1:numel (red)
    cfg = add (cfg, sprintf ("one process, %d entries at a time", red(r).chunk), ...
               sprintf ("%d pieces", ceil (S / red(r).chunk)), r, true, "pieces", 1);
  endfor
  for w = [1 2 4 8](1:nnz ([1 2 4 8] <= max_workers))
    cfg = add (cfg, "rayeval_parallel", sprintf ("%d workers", w), 0, false, "parallel", w);
    ## One worker evaluates in this process: with the power only, the
    ## longer reductions there are the serial rows above.
    for r = 1:ifelse_value (w == 1, 1, numel (red))
      cfg = add (cfg, "rayeval_parallel", sprintf ("%d workers", w), r, false, "parallel", w);
      cfg = add (cfg, "rayeval_parallel, 'chunk'", sprintf ("%d workers", w), r, true, "parallel", w);
    endfor
    if (w == 4)
      cfg = add (cfg, "one call", "1", 0, false, "one", 2);   # the second sample, without the reductions
    endif
  endfor
  steps_w = [2 4 8](1:nnz ([2 4 8] <= max_workers));
  for w = steps_w
    cfg = add (cfg, "steps timed", sprintf ("%d workers", w), 0, false, "steps", w);
    cfg = add (cfg, "steps timed", sprintf ("%d workers", w), 1, false, "steps", w);
    cfg = add (cfg, "steps timed", sprintf ("%d workers", w), 1, true, "steps", w);
    cfg = add (cfg, "parts alone", sprintf ("%d parts", w), 1, false, "alone", w);
  endfor
  noop_w = min (8, max_workers);
  cfg = add (cfg, "parcellfun, nothing to do", sprintf ("%d workers", noop_w), 0, false, "noop", noop_w);
  if (slurm)
    for n = [4 8 12]
      for r = 0:numel (red)
        cfg = add (cfg, "Slurm submit + collect", sprintf ("%d parts", n), r, false, "slurm", n);
      endfor
    endfor
  endif

  ## Warm-up: the workers of parcellfun start on first use, and the first
  ## whole result of a session faults in memory that later ones reuse.
  printf ("warm-up (not counted): the one call, rayeval_parallel on 8 workers\n");
  fflush (stdout);
  [L, C] = rayeval (args{:});
  L = []; C = [];
  rayeval_parallel (min (8, max_workers), args{:}, "progress", false, "reduce", red(1).spec);

  N = numel (cfg);
  best = Inf (1, N);            # best wall time of each configuration
  best_load = zeros (1, N);     # the 1-minute load when that run started
  best_steps = cell (1, N);     # the step times of the best run
  whole = Inf (1, numel (red)); # best one call and then the reduction
  for round = 1:rounds
    printf ("round %d of %d, load %s\n", round, rounds, load_text ());
    fflush (stdout);
    for c = 1 + mod ((0:N-1) + round - 1, N)
      ld = load_now ();
      [t, steps, tr] = run_one (cfg(c), args, red, L1, C1, ref, shared, slurm_module);
      if (! isempty (tr))
        whole = min (whole, t + tr);
      endif
      if (t < best(c))
        best(c) = t; best_load(c) = ld; best_steps{c} = steps;
      endif
    endfor
  endfor

  ## The table of roads.
  isone = strcmp ({cfg.kind}, "one");
  [one, k] = min (best(isone));
  one_load = best_load(isone)(k);
  serial = whole;
  for r = 1:numel (red)
    serial(r) = min (serial(r), best(strcmp ({cfg.kind}, "pieces") & [cfg.red] == r));
  endfor
  printf ("\n| Road | Workers / parts | Reduction | Wall time | Speed-up over the one call | Speed-up over the best serial road | Load |\n");
  printf ("|---|---|---|---|---|---|---|\n");
  printf ("| one call | 1 | - | %.2f s | 1.00 | 1.00 | %.1f |\n", one, one_load);
  for r = 1:numel (red)
    printf ("| one call, then the reduction of it all | 1 | %s | %.2f s | %.2f | %.2f | - |\n", ...
            red(r).name, whole(r), one / whole(r), serial(r) / whole(r));
  endfor
  for c = 1:N
    if (! any (strcmp (cfg(c).kind, {"pieces", "parallel", "slurm"})))
      continue;
    endif
    r = cfg(c).red;
    name = "-";
    s = one;
    if (r > 0)
      name = red(r).name;
      s = serial(r);
    endif
    if (cfg(c).chunk && strcmp (cfg(c).kind, "parallel"))
      name = sprintf ("%s, %d at a time", name, red(r).chunk);
    endif
    printf ("| %s | %s | %s | %.2f s | %.2f | %.2f | %.1f |\n", cfg(c).road, cfg(c).parts, name, ...
            best(c), one / best(c), s / best(c), best_load(c));
  endfor
  printf ("\nSpeed-up over the one call: the one call's time (rayeval alone, best of %d) over the road's.  Over the\n", ...
          2 * rounds);
  printf ("best serial road: the quickest road in one process to the same output, for a reduction the one call\n");
  printf ("and then the reduction, or N entries at a time evaluated and reduced at once, whichever was quicker.\n");
  printf ("Load: the 1-minute load average when the best run started.\n");

  ## Where the time goes.
  noop = best(strcmp ({cfg.kind}, "noop"));
  printf ("\nWhere the time of rayeval_parallel goes (the same steps, timed; best total of the rounds):\n\n");
  head = "| Step |";
  line = "|---|";
  cols = [];
  for w = steps_w
    for v = [0 1 2]
      cols(end+1) = find (strcmp ({cfg.kind}, "steps") & [cfg.n] == w & [cfg.red] == min (v, 1) ...
                          & [cfg.chunk] == (v == 2));
      head = [head, sprintf(" %d workers%s |", w, {"", ", power", sprintf(", power, chunk %d", red(1).chunk)}{v + 1})];
      line = [line, "---|"];
    endfor
  endfor
  printf ("%s\n%s\n", head, line);
  names = {"check and split here, save the arguments", ...
           "parcellfun until the first worker starts", ...
           "parcellfun until the last worker starts", ...
           "worker: load the arguments and split", ...
           "worker: rayeval on its part, quickest - slowest", ...
           "worker: the reduction, slowest", ...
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
        k = strcmp ({cfg.kind}, "parallel") & [cfg.n] == cfg(c).n & [cfg.red] == cfg(c).red ...
            & [cfg.chunk] == cfg(c).chunk;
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
  for w = steps_w
    a = best_steps{find (strcmp ({cfg.kind}, "alone") & [cfg.n] == w)}.each;
    st = best_steps{find (strcmp ({cfg.kind}, "steps") & [cfg.n] == w & [cfg.red] == 1 & ! [cfg.chunk])};
    printf ("| %d parts | %.2f - %.2f s | %.2f s | %.2f - %.2f s | %.2f |\n", w, min (a), max (a), sum (a), ...
            st.work(1), st.work(2), st.work(2) / max (a));
  endfor
  printf ("\nparcellfun on %d workers with nothing to do: %.3f s a call.\n", noop_w, noop);
  [~, status] = system (sprintf ("grep VmHWM /proc/%d/status", getpid ()));
  printf ("peak memory of this process: %s", regexprep (status, '^VmHWM:\s*', ''));
  printf ("load at the end: %s\n", load_text ());
endfunction

function red = reductions ()
  ## Per-entry reductions, each a function file and its further arguments
  ## (SPEC, as 'reduce' takes them on both roads), that work column by
  ## column, so that the parts' outputs side by side are the whole call's,
  ## bit for bit.  CHUNK: the entries at a time that suit it (measured on
  ## this scene in one process): the power is one vectorized pass, quickest
  ## when a piece's results (24 bytes a cell, 11,425 rows) stay some 10 MB;
  ## the profile and the response loop over the rows in Octave, once per
  ## call, and want longer pieces.
  red = struct ("name", "power", "spec", {{"received_power"}}, "chunk", 64);
  if (exist ("rayeval_pdp", "file"))
    ## Fixed bins (a width and the delay they reach), so that every part
    ## has the same; the longest path of the scene is 1,147 m, 3.8 us.
    red(end+1) = struct ("name", "rayeval_pdp", ...
                         "spec", {{"rayeval_pdp", struct("binwidth", 10e-9, "maxdelay", 4e-6)}}, "chunk", 128);
  endif
  if (exist ("rayeval_cfr", "file"))
    red(end+1) = struct ("name", "rayeval_cfr", "spec", {{"rayeval_cfr", 2.4e9 + (-4:3) * 2.5e6}}, "chunk", 256);
  endif
endfunction

function out = reduce (red, L, C, e)
  out = feval (red.spec{1}, L, C, e, red.spec{2:end});
endfunction

function [t, steps, tr] = run_one (cfg, args, red, L1, C1, ref, shared, slurm_module)
  ## One run of a configuration, timed; its result is checked afterwards,
  ## outside the time.
  steps = [];
  tr = [];
  S = columns (args{6});
  r = cfg.red;
  chunk = Inf;
  if (r > 0 && cfg.chunk)
    chunk = red(r).chunk;
  endif
  switch (cfg.kind)
    case "one"
      tic (); [L, C] = rayeval (args{:}); t = toc ();
      check (isequal (L, L1) && isequal (C, C1), "the one call");
      clear L C
      if (cfg.n > 1)
        return;
      endif
      ## The reductions of the whole result, timed on the reference
      ## result (the same bits, equally resident), so that only one
      ## whole result besides the reference is ever held.
      tr = zeros (1, numel (red));
      for q = 1:numel (red)
        tic (); out = reduce (red(q), L1, C1, 1:S); tr(q) = toc ();
        check (isequal (out, ref{q}), sprintf ("the %s of the one call", red(q).name));
      endfor
    case "pieces"
      tic ();
      parts = rayeval_split (ceil (S / chunk), args{:});
      outs = cell (1, numel (parts));
      for k = 1:numel (parts)
        [L, C] = rayeval (parts(k).args{:});
        outs{k} = reduce (red(r), L, C, parts(k).entries(1):parts(k).entries(2));
      endfor
      out = [outs{:}];
      t = toc ();
      check (isequal (out, ref{r}), sprintf ("%s, %d entries at a time", red(r).name, chunk));
    case "parallel"
      if (r == 0)
        tic (); [L, C] = rayeval_parallel (cfg.n, args{:}, "progress", false); t = toc ();
        check (isequal (L, L1) && isequal (C, C1), sprintf ("rayeval_parallel, %d workers", cfg.n));
      else
        tic ();
        out = rayeval_parallel (cfg.n, args{:}, "progress", false, "reduce", red(r).spec, "chunk", chunk);
        t = toc ();
        check (isequal (out, ref{r}), sprintf ("rayeval_parallel, %d workers, %s, chunk %g", cfg.n, red(r).name, chunk));
      endif
    case "steps"
      fn = [];
      if (r > 0)
        fn = red(r);
      endif
      [steps, out, L, C] = timed_steps (cfg.n, args, fn, chunk);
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
        tic (); [L, C] = rayeval (parts(k).args{:}); out = reduce (red(r), L, C, e); steps.each(k) = toc ();
        check (isequal (out, ref{r}(:, e)), sprintf ("part %d of %d alone", k, cfg.n));
      endfor
      t = sum (steps.each);
    case "noop"
      tic ();
      ok = parcellfun (cfg.n, @nothing, num2cell (1:cfg.n), "UniformOutput", true, "VerboseLevel", 0);
      t = toc ();
      check (all (ok), "parcellfun with nothing to do");
    case "slurm"
      cluster = struct ("folder", shared, "parts", cfg.n, "module", slurm_module);
      if (r == 0)
        tic ();
        job = rayeval_slurm_submit (cluster, args{:});
        [L, C] = rayeval_slurm_collect (job, "poll", 0.2, "progress", false);
        t = toc ();
        check (isequal (L, L1) && isequal (C, C1), sprintf ("Slurm, %d parts", cfg.n));
      else
        tic ();
        job = rayeval_slurm_submit (cluster, args{:}, "reduce", red(r).spec);
        out = rayeval_slurm_collect (job, "poll", 0.2, "progress", false);
        t = toc ();
        check (isequal (out, ref{r}), sprintf ("Slurm, %d parts, %s", cfg.n, red(r).name));
      endif
      confirm_recursive_rmdir (false, "local");
      rmdir (job.dir, "s");
  endswitch
endfunction

function [steps, out, L, C] = timed_steps (W, args, fn, chunk)
  ## rayeval_parallel's steps (Octave road), each between two timestamps:
  ## the argument check and the split here, the argument list saved once,
  ## parcellfun running one part per worker, the parts loaded, joined, the
  ## folder removed.  The workers time their own steps (load and split,
  ## evaluate, reduce, save, free).
  out = []; L = []; C = [];
  t0 = time ();
  rayeval_check (args{:});
  parts = rayeval_split (W, args{:});
  P = numel (parts);
  folder = tempname (tempdir (), "rayeval-bench-");
  mkdir (folder);
  workers = W; varargin = args; reduce = fn;
  save ("-binary", fullfile (folder, "input.bin"), "workers", "varargin", "reduce", "chunk");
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
  ## Worker columns: start, arguments in and split, then the time spent
  ## in rayeval, in the reduction, saving, freeing, and the end.
  steps.part = [min(tw(:, 3)), max(tw(:, 3))];
  work = tw(:, 3) + tw(:, 4);
  steps.work = [min(work), max(work)];
  steps.v = [t1 - t0, min(tw(:, 1)) - t1, max(tw(:, 1)) - t1, max(tw(:, 2) - tw(:, 1)), ...
             max(tw(:, 4)), max(tw(:, 5)), max(tw(:, 6)), ...
             t2 - max(tw(:, 7)), t3 - t2, t4 - t3, t5 - t4, t5 - t0];
endfunction

function t = timed_part (k, folder)
  ## A worker's part as rayeval_parallel's worker does it, timed: whole, or
  ## with CHUNK entries at a time, each piece evaluated and reduced before
  ## the next.
  t = zeros (1, 7);
  t(1) = time ();
  s = load (fullfile (folder, "input.bin"));
  parts = rayeval_split (s.workers, s.varargin{:});
  part = parts(k);
  t(2) = time ();
  file = fullfile (folder, sprintf ("part-%d.bin", k));
  n = part.entries(2) - part.entries(1) + 1;
  if (isempty (s.reduce))
    a = time (); [L, C] = rayeval (part.args{:}); t(3) = time () - a;
    a = time (); save ("-binary", file, "L", "C"); t(5) = time () - a;
    a = time (); L = []; C = []; t(6) = time () - a;
  else
    pieces = rayeval_split (ceil (n / min (s.chunk, n)), part.args{:});
    outs = cell (1, numel (pieces));
    for j = 1:numel (pieces)
      a = time (); [L, C] = rayeval (pieces(j).args{:}); b = time ();
      outs{j} = reduce (s.reduce, L, C, part.entries(1) - 1 + (pieces(j).entries(1):pieces(j).entries(2)));
      c = time ();
      L = []; C = [];
      t(3) += b - a; t(4) += c - b; t(6) += time () - c;
    endfor
    out = cat (2, outs{:});
    a = time (); save ("-binary", file, "out"); t(5) = time () - a;
  endif
  t(7) = time ();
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

function v = ifelse_value (c, a, b)
  if (c)
    v = a;
  else
    v = b;
  endif
endfunction
