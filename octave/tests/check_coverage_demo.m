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
  for file = {r.file, r.crossFile}
    info = imfinfo (file{1});
    assert ([info.Width, info.Height], [900, 820]);
    ## the key and the caption below the map (its last 110 rows) end short
    ## of the right edge: a caption cut off there runs into it
    below = any (imread (file{1})(end - 109:end, :, :) != 255, 3);
    assert (! any (any (below(:, end - 19:end))), "the key below the map of %s runs into the right edge", file{1});
  endfor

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
  ## vertical half-wave dipoles at both ends, and the cross-polar map of
  ## the same transmitter to the horizontal receiver
  assert (isequal (r.txantenna, rayeval_antenna ("halfwave", "V")) && isequal (r.rxantenna, r.txantenna));
  q = 10 * log10 (sum (abs (r.cross.gain) .^ 2, 1));
  assert (isequal (r.crossDb(r.cellIndex), q(:)) && all (isnan (r.crossDb(! isfinite (r.powerDb) & isnan (r.powerDb)))));
  assert (isequal (r.cross.length, r.ch.length) && isequal (r.cross.faces, r.ch.faces));
  ## the line of sight is not turned: no cross-polar power in it; a wall
  ## met obliquely turns some
  assert (all (r.cross.gain(1, :) == 0) && any (r.cross.gain(r.ch.order > 0) != 0));
  ## where the line of sight gets through, the ground reflection does too
  ## (both transmitter and receiver stand above open ground in a street),
  ## and the power is at least the free-space power of the line of sight
  ## times both dipoles' patterns at its elevation
  c0 = 299792458;
  lambda = c0 / 3.5e9;
  los = ! r.ch.blocked(1, :);
  assert (any (los) && any (! los));
  d = sqrt (sum ((r.receivers - r.transmitter) .^ 2, 1));
  assert (r.ch.length(1, los), d(los), 1e-9);
  st = hypot (r.receivers(1, :) - r.transmitter(1), r.receivers(2, :) - r.transmitter(2)) ./ d;
  ct = (r.transmitter(3) - r.receivers(3, :)) ./ d;
  ## (cos(pi/2 cos) as sin(pi/2 sin^2 / (1 + |cos|)): right below the
  ## transmitter, in the dipoles' null, it is 0)
  pattern = sqrt (1.64) * sin (pi / 2 * st .^ 2 ./ (1 + abs (ct))) ./ st;
  pattern(st == 0) = 0;
  assert (abs (r.ch.gain(1, los)), pattern(los) .^ 2 .* lambda ./ (4 * pi * d(los)), -1e-12);
  assert (all (p(los) >= 20 * log10 (pattern(los) .^ 2 .* lambda ./ (4 * pi * d(los))) - 1e-9));
  ground = any (r.ch.order == 1 & r.ch.faces(:, :, 1) == -1, 1);
  assert (all (ground(los)));
  ## the strongest receiver sees the transmitter, in its street and near
  ## it, though not below it: there the dipoles' null takes the line of sight
  [~, strongest] = max (p);
  assert (los(strongest) && abs (r.receivers(1, strongest) - 110) <= 10 && d(strongest) < 40);
  assert (d(strongest) > 2 * (r.transmitter(3) - 1.5));
  ## some receivers round the corners get no path at all: -Inf, drawn white
  assert (any (p == -Inf) && all (isfinite (p) | p == -Inf));
  assert (r.paths, nnz (r.ch.order > 0));

  ## the tests in its own file
  [passed, total] = test ("rayeval_coverage_demo", "quiet", stdout);
  assert (total > 0 && passed == total, "test rayeval_coverage_demo: %d of %d failed", total - passed, total);
endfunction
