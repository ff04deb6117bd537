function check_street_demo (instdir, mexdir)
  ## The worked example runs without a display, writes both pictures as
  ## PNG, and its derived numbers follow from the module's results.
  addpath (instdir, "-end");
  addpath (mexdir);
  out = tempname ();
  cleanup = onCleanup (@() remove_dir (out));
  ## With a figure of the user's open: the demo draws in figures of its own
  ## (which may reuse numbers) and leaves the user's alone.
  mine = figure ("visible", "off");
  r = rayeval_street_demo (out);
  assert (ishghandle (mine), "the demo closed a figure it did not open");
  close (mine);

  c0 = 299792458;
  V = numel (r.time);
  ## every picture is a PNG of the size asked for
  check_png (r.files.pdp, 1000, 620);
  check_png (r.files.topview, 1200, 680);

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

  check_profile (r, V, c0);
endfunction

function check_profile (r, V, c0)
  ## The profile comes from rayeval_pdp over the four classes' rows stacked
  ## per snapshot: lengths as they came, and as coefficients the amplitudes
  ## (free-space spreading times the point coefficients), 0 where a path is
  ## blocked or a row of the three-point table was not filled.
  binWidth = 5e-9;
  assert (isequal (r.profileLengths, cat (1, r.lengths{:})));
  A = r.profileAmplitudes;
  H = cat (1, r.coefficients{:});
  assert (isequal (A == 0, H == 0));
  assert (nnz (A), sum (cellfun (@(p) sum (isfinite (p(:))), r.power)));
  open = H != 0;
  assert (isequal (A(open), H(open) .* (r.lambda ./ (4 * pi * r.profileLengths(open)))));
  assert (r.profileReference, "dB relative to a reference power of 1");

  ## 5 ns bins from delay 0 up to the longest delay rounded up to 50 ns
  edges = r.profileEdges;
  B = numel (edges) - 1;
  assert (isequal (edges, (0:B) * binWidth));
  longest = max (r.profileLengths(open)) / c0;
  assert (edges(end) >= ceil (longest / 50e-9) * 50e-9 && edges(end - 1) < ceil (longest / 50e-9) * 50e-9);
  assert (size (r.profile), [B, V]);

  ## bit for bit the loop over the stacked rows in their order, each kept
  ## cell's |amplitude|^2 into the bin whose edges hold its delay; in dB of
  ## that power (reference 1), -Inf where no path arrives
  L = r.profileLengths;
  expect = zeros (B, V);
  for v = 1:V
    for i = 1:rows (L)
      if (A(i, v) != 0)
        tau = L(i, v) / c0;
        k = find (tau >= edges(1:end - 1) & tau < edges(2:end));
        expect(k, v) = expect(k, v) + (real (A(i, v)) ^ 2 + imag (A(i, v)) ^ 2);
      endif
    endfor
  endfor
  assert (isequal (r.profile, 10 * log10 (expect)), "the profile is not the loop's");
  assert (any (isinf (r.profile(:))) && any (isfinite (r.profile(:))));

  ## The earlier computation summed 10 .^ (power / 10), the dB values of
  ## the paths taken back, class after class, into floor (delay / 5 ns) + 1.
  ## It holds the same paths in the same bins; the power differs in the last
  ## bits only, from the dB round trip and the order of the sums.
  earlier = zeros (B + 1, V);
  for class = 1:4
    for v = 1:V
      ok = isfinite (r.power{class}(:, v));
      bins = floor (r.delays{class}(ok, v) / binWidth) + 1;
      earlier(:, v) += accumarray (bins, 10 .^ (r.power{class}(ok, v) / 10), [B + 1, 1]);
    endfor
  endfor
  assert (all (earlier(B + 1, :) == 0));
  earlier = earlier(1:B, :);
  assert (isequal (earlier > 0, isfinite (r.profile)));
  filled = earlier > 0;
  assert (max (abs (10 * log10 (earlier(filled)) - r.profile(filled))) < 1e-9);

  ## the same reduction on parts of the snapshots, joined along them
  fn = @(L, C, entries) rayeval_pdp (L, C, entries, "edges", edges, "reference", 1);
  joined = [];
  for e = {[1 10], [11 11], [12 V]}
    cols = e{1}(1):e{1}(2);
    joined = [joined, fn(L(:, cols), A(:, cols), e{1})];
  endfor
  assert (isequal (joined, r.profile));
  ## and on the parts of a split call of the three-point table, whose parts
  ## hold fewer rows than the whole
  args = {r.paths3d, r.scene, r.tx, r.rx, uint8(4), int32(1:V), r.obstacles};
  parts = rayeval_split (3, args{:});
  joined = [];
  partRows = [];
  for k = 1:numel (parts)
    [Lk, Ck] = rayeval (parts(k).args{:});
    partRows(end + 1) = rows (Lk);
    joined = [joined, fn(Lk, Ck, parts(k).entries)];
  endfor
  assert (any (partRows < rows (r.lengths{4})));
  assert (isequal (joined, fn (r.lengths{4}, r.coefficients{4}, [])));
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
