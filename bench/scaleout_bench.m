function scaleout_bench (mexdir, inst_dir, shared, scale, max_workers, slurm_module)
  ## One evaluation of about a million cells, measured as one call, with
  ## rayeval_parallel on 2, 4 and 8 workers (those up to MAX_WORKERS, when
  ## given) and, when SHARED is given (a folder of a running Slurm
  ## cluster), as Slurm jobs of 4 and 8 parts.
  ## The scene is the benchmark scene's kind, scaled up: 20,000 candidate
  ## paths of 1 to 3 points (uint16, 95 % admitted), 400 points, 56 scene
  ## columns (jittered copies of one set of points), 56 selection entries,
  ## 32 boxes, complex coefficients.  Prints a table; every result is also
  ## checked against the one call, bit for bit.  SCALE (default 1) multiplies
  ## the selection entries (they cycle over the 56 scene columns): with a
  ## faster module, a larger SCALE keeps the parts long against their cost.
  ## SLURM_MODULE (default MEXDIR) is the module's folder as the nodes see it.
  addpath (mexdir); addpath (inst_dir, "-end");
  addpath (fullfile (fileparts (mfilename ("fullpath")), "..", "octave", "tests"));
  pkg load parallel
  if (nargin < 4 || isempty (scale))
    scale = 1;
  endif
  if (nargin < 6 || isempty (slurm_module))
    slurm_module = mexdir;
  endif
  args = scene (scale);
  [L1, C1] = rayeval (args{:});
  cells = numel (L1);
  printf ("scene: %d admitted paths x %d entries = %d cells, %d cores\n", rows (L1), columns (L1), cells, nproc ());
  one = best_of (3, @() rayeval (args{:}));
  rows_ = {sprintf("| one call | 1 | %.2f s | 1.00 | - |", one)};
  workers = [2 4 8];
  if (nargin >= 5 && ! isempty (max_workers) && ! isnan (max_workers))
    workers = workers(workers <= max_workers);
  endif
  for w = workers
    [t, L, C] = best_of (3, @() quiet_parallel (w, args));
    assert_same_result (L, C, L1, C1, sprintf ("%d workers", w));
    rows_{end+1} = sprintf ("| rayeval_parallel | %d workers | %.2f s | %.2f | %.3f s |", ...
                            w, t, one / t, (w * t - one) / w);
  endfor
  if (nargin >= 3 && ! isempty (shared))
    for n = [4 8]
      tic ();
      job = rayeval_slurm_submit (struct ("folder", shared, "parts", n, "module", slurm_module), args{:});
      [L, C] = rayeval_slurm_collect (job, "poll", 0.2, "progress", false);
      t = toc ();
      assert_same_result (L, C, L1, C1, sprintf ("Slurm, %d parts", n));
      rows_{end+1} = sprintf ("| Slurm submit + collect | %d parts | %.2f s | %.2f | %.3f s |", ...
                              n, t, one / t, (n * t - one) / n);
    endfor
  endif
  printf ("\n| Road | Parts | Wall time | Speed-up | Overhead per part |\n|---|---|---|---|---|\n");
  printf ("%s\n", rows_{:});
  printf ("\nOverhead per part: (parts x wall time - one call) / parts, the time a part costs beyond its share.\n");
endfunction

function [L, C] = quiet_parallel (w, args)
  evalc ("[L, C] = rayeval_parallel (w, args{:});");
endfunction

function [best, L, C] = best_of (n, f)
  best = Inf;
  for k = 1:n
    tic (); [L, C] = f (); best = min (best, toc ());
  endfor
endfunction

function args = scene (scale)
  rand ("seed", 20240); randn ("seed", 20240);
  R = 20000; O = 400; V = 56; S = 56 * scale; N = 32;
  base = [rand(1, O) * 200; rand(1, O) * 200; rand(1, O) * 30];
  positions = repmat (reshape (base, 3, 1, O), [1 V 1]) + rand (3, V, O) - 0.5;
  mag = 0.05 + rand (O, V) * 0.9; ph = (rand (O, V) * 2 - 1) * pi;
  sc = struct ("O", O, "positions", positions, "coefficients", complex (mag .* cos (ph), mag .* sin (ph)));
  c = floor (rand (R, 1) * 20);
  t = zeros (R, 4);
  t(:, 1) = (c >= 14) + (c >= 19);
  n = 1 + floor (rand (R, 1) * 3);
  for j = 1:3
    t(:, j + 1) = (n >= j) .* (1 + floor (rand (R, 1) * O));
  endfor
  starts = [10 + rand(2, S) * 30; 1 + rand(1, S)];
  ends = [160 + rand(2, S) * 30; 1 + rand(1, S)];
  x = rand (1, N) * 190; y = rand (1, N) * 190;
  w = 2 + rand (1, N) * 4; d = 2 + rand (1, N) * 4; h = 2 + rand (1, N) * 13;
  box = struct ("O", N, "x", [x; x + w; 0*x], "y", [y + d; y; 0*x], "z", [0*x; h; 0*x]);
  args = {uint16(t), sc, starts, ends, uint8(1), int32(1 + mod (0:S-1, V)), box};
endfunction
