function args = random_request (seed)
  ## One random rayeval argument list for the scale-out checks, from SEED:
  ## a 2-D or 3-D table (uint8 or uint16) with unadmitted and empty rows,
  ## real scenes and complex ones whose scene columns are partly real (so
  ## that some parts of a split come back real and others complex), zero
  ## coefficients, repeated selection entries, an empty selection now and
  ## then, and boxes that block some segments.
  rand ("seed", seed); randn ("seed", seed);
  r = @(lo, hi) lo + floor (rand () * (hi - lo + 1));
  O = r (1, 12); V = r (1, 6); R = r (0, 14); K = r (2, 5);
  threeD = rand () < 0.5;
  pages = ifelse_ (threeD, V, 1);
  t = zeros (R, K, pages);
  t(:, 1, :) = r (0, 3) * (rand (R, 1, pages) < 0.3) + (rand (R, 1, pages) < 0.15) * 2;
  t(:, 2:end, :) = floor (rand (R, K - 1, pages) * (O + 1)) .* (rand (R, K - 1, pages) < 0.85);
  if (rand () < 0.5)
    paths = uint8 (t);
  else
    paths = uint16 (t);
  endif
  positions = rand (3, V, O) * 10;
  re = randn (O, V) .* (rand (O, V) < 0.9);
  switch (r (0, 2))
    case 0
      coefficients = re;
    case 1
      coefficients = complex (re, randn (O, V));
    otherwise
      im = randn (O, V);
      im(:, rand (1, V) < 0.5) = 0;
      coefficients = complex (re, im);
  endswitch
  scene = struct ("O", O, "positions", positions, "coefficients", coefficients);
  S = r (0, 12) * (rand () > 0.05);
  selection = int32 (floor (rand (1, S) * V) + 1);
  starts = rand (3, S) * 10;
  ends = rand (3, S) * 10;
  args = {paths, scene, starts, ends, uint8(r (0, 3)), selection};
  if (rand () < 0.6)
    N = r (0, 4);
    lo = rand (3, N) * 9;
    hi = lo + rand (3, N) * 3;
    obstacles = struct ("O", N, "x", [lo(1, :); hi(1, :); zeros(1, N)], ...
                        "y", [hi(2, :); lo(2, :); zeros(1, N)], "z", [lo(3, :); hi(3, :); zeros(1, N)]);
    args{end+1} = obstacles;
  endif
endfunction

function v = ifelse_ (c, a, b)
  if (c) v = a; else v = b; endif
endfunction
