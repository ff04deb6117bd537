function check_coverage_demo (instdir, mexdir, spacing)
  ## The coverage map runs without a display, writes its picture as a PNG of
  ## the size asked for, leaves a figure of the user's open, and every
  ## number on the map follows from the channel RAYEVAL_TRACE gave.
  addpath (instdir, "-end");
  addpath (mexdir);
  out = tempname ();
  cleanup = onCleanup (@() remove_dir (out));
  mine = figure ("visible", "off");
  r = rayeval_coverage_demo (out, spacing);
  assert (ishghandle (mine), "the demo closed a figure it did not open");
  close (mine);
  info = imfinfo (r.file);
  assert ([info.Width, info.Height], [900, 820]);
  ## the key and the caption below the map (its last 110 rows) end short
  ## of the right edge: a caption cut off there runs into it
  below = any (imread (r.file)(end - 109:end, :, :) != 255, 3);
  assert (! any (any (below(:, end - 19:end))), "the key below the map runs into the right edge of the picture");

  ## one receiver per free cell, none in a building, all 1.5 m up
  S = columns (r.receivers);
  assert (S, numel (r.cellIndex));
  for b = 1:rows (r.boxes)
    in = r.receivers(1, :) >= r.boxes(b, 1) & r.receivers(1, :) <= r.boxes(b, 2) ...
         & r.receivers(2, :) >= r.boxes(b, 3) & r.receivers(2, :) <= r.boxes(b, 4);
    assert (! any (in), "a receiver stands in box %d", b);
  endfor
  assert (all (r.receivers(3, :) == 1.5));
  ## the map: the paths' power summed without phase, in dB
  p = 10 * log10 (sum (abs (r.ch.gain) .^ 2, 1));
  assert (r.powerDb(r.cellIndex), p(:));
  free = true (size (r.powerDb));
  free(r.cellIndex) = false;
  assert (all (isnan (r.powerDb(free))));
  ## where the line of sight gets through, the ground reflection does too
  ## (both transmitter and receiver stand above open ground in a street),
  ## and the power is at least the free-space power of the line of sight
  c0 = 299792458;
  lambda = c0 / 3.5e9;
  los = ! r.ch.blocked(1, :);
  assert (any (los) && any (! los));
  d = sqrt (sum ((r.receivers - r.transmitter) .^ 2, 1));
  assert (r.ch.length(1, los), d(los), 1e-9);
  assert (all (p(los) >= 20 * log10 (lambda ./ (4 * pi * d(los))) - 1e-9));
  ground = any (r.ch.order == 1 & r.ch.faces(:, :, 1) == -1, 1);
  assert (all (ground(los)));
  ## the strongest receiver is the one nearest the transmitter
  [~, nearest] = min (d);
  assert (max (p), p(nearest));
  ## some receivers round the corners get no path at all: -Inf, drawn white
  assert (any (p == -Inf) && all (isfinite (p) | p == -Inf));
  assert (r.paths, nnz (r.ch.order > 0));

  ## the tests in its own file
  [passed, total] = test ("rayeval_coverage_demo", "quiet", stdout);
  assert (total > 0 && passed == total, "test rayeval_coverage_demo: %d of %d failed", total - passed, total);
endfunction
