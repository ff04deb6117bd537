function check_street_demo (instdir, mexdir)
  ## The worked example runs without a display, writes both pictures as
  ## PNG, and its derived numbers follow from the module's results.
  addpath (instdir, "-end");
  addpath (mexdir);
  out = tempname ();
  cleanup = onCleanup (@() remove_dir (out));
  r = rayeval_street_demo (out);

  c0 = 299792458;
  V = numel (r.time);
  ## every picture is a PNG of the size asked for
  check_png (r.files.pdp, 1000, 620);
  check_png (r.files.topview, 1200, 620);

  ## one result column per snapshot, one class per path kind
  for class = 1:4
    assert (columns (r.lengths{class}), V);
    assert (r.delays{class}, r.lengths{class} / c0);
  endfor
  assert (rows (r.lengths{1}), 1);
  assert (rows (r.lengths{2}), sum (r.paths2d(:, 1) == 2));
  assert (rows (r.lengths{3}), sum (r.paths2d(:, 1) == 3));
  assert (size (r.paths3d, 3), V);
  assert (rows (r.lengths{4}), max (squeeze (sum (r.paths3d(:, 1, :) == 4, 1))));

  ## line of sight: where not blocked its length is the distance of the cars
  los = r.lengths{1};
  open = r.coefficients{1} != 0;
  d = sqrt (sum ((r.tx - r.rx) .^ 2, 1));
  assert (los(open), d(open), 1e-12);
  assert (r.coefficients{1}(open), ones (1, nnz (open)));
  ## and both the bus and the shelter on the centre line block it sometimes
  assert (any (! open) && any (open));
  assert (! open(1) && ! open(end));
  ## power: free-space spreading over the length, in dB
  expect = 20 * log10 (r.lambda ./ (4 * pi * d(open)));
  assert (r.power{1}(open), expect, 1e-9);
  assert (all (isinf (r.power{1}(! open))));

  ## single facade points: a stopped path keeps a length but no power
  one = r.coefficients{2};
  assert (any (one(:) == 0) && any (one(:) != 0));
  assert (all (isinf (r.power{2}(one == 0))));
  assert (all (isfinite (r.power{2}(one != 0))));
  ## a single-point path that gets through is as long as its two legs
  [i, v] = find (one != 0, 1);
  p = r.paths2d(find (r.paths2d(:, 1) == 2)(i), 2);
  point = r.scene.positions(:, v, p);
  assert (r.lengths{2}(i, v), norm (point - r.tx(:, v)) + norm (r.rx(:, v) - point), 1e-12);

  ## three-point paths: each snapshot ranks the rows of its own page; rows
  ## past a page's count stay 0
  counts = squeeze (sum (r.paths3d(:, 1, :) == 4 & r.paths3d(:, 2, :) != 0, 1));
  assert (numel (unique (counts)) > 1, "every page has the same number of paths");
  [~, v] = min (counts);
  assert (all (r.lengths{4}(counts(v) + 1:end, v) == 0));
  assert (all (r.coefficients{4}(counts(v) + 1:end, v) == 0));
endfunction

function check_png (file, width, height)
  assert (exist (file, "file") == 2, "%s was not written", file);
  fid = fopen (file, "r");
  head = fread (fid, 24, "uint8=>uint8")';
  fclose (fid);
  assert (isequal (head(1:8), uint8 ([137 80 78 71 13 10 26 10])), "%s is not a PNG", file);
  be32 = @(b) double (b(1)) * 2^24 + double (b(2)) * 2^16 + double (b(3)) * 2^8 + double (b(4));
  assert (isequal ([be32(head(17:20)), be32(head(21:24))], [width, height]),
          "%s is not %d x %d pixels", file, width, height);
  info = dir (file);
  assert (info.bytes > 10000, "%s is nearly empty", file);
endfunction
