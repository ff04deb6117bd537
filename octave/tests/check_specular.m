function check_specular (mexdir, inst_dir)
  ## rayeval_specular, rayeval_trace and rayeval_gain against what they
  ## must give: a brute-force image-method reference on random box cities
  ## (which paths exist and are blocked, their reflection points and
  ## lengths), hand cases with known answers, bad input, the material table
  ## against its source, and the cores road.
  addpath (mexdir); addpath (inst_dir, "-end");
  here = fileparts (mfilename ("fullpath"));
  check_reference ();
  check_hand_cases ();
  check_bad_input ();
  check_materials (fullfile (here, "itu-r-p2040-3-table3.csv"));
  check_cores ();
  check_progress ();
  printf ("specular paths checked\n");
endfunction

function check_reference ()
  ## Random cities of up to 9 boxes with gaps between them (so that no
  ## reflection point lies on two boxes), random links outside the boxes.
  ## The reference works with the exact image-method points; the module
  ## moves each face point off its face by a few units in the last place
  ## and rayeval evaluates what it returns.  Away from ties (a reflection
  ## point within rounding of its rectangle's border, a segment within
  ## rounding of another box; random doubles never produce one in practice)
  ## both must agree exactly on which face sequences are valid paths, and
  ## rayeval must find none of the returned paths blocked.  Points and
  ## lengths differ by the moves and the rounding of the two ways of
  ## computing them: TOL below, 1e-9 m in a city of 100 m, is some 70,000
  ## units in the last place of its coordinates and far below any
  ## geometric difference between two distinct paths.
  tol = 1e-9;
  rand ("state", 20);
  checked = 0;
  valid_seen = zeros (1, 3);
  blocked_seen = 0;
  runs = {1, [], 8; 1, 0, 8; 2, [], 8; 2, 0, 8; 2, [], 6; 2, 0, 6; 3, [], 4; 3, 0, 4};
  for run = 1:rows (runs)
    [order, ground, links] = runs{run, :};
    if (mod (run, 2) == 1)
      B = random_canyon (! isempty (ground));
      [st, en] = random_links (B, links, [-40 40; -6 6; 0.5 15]);
    else
      B = random_city (9 - 5 * (order == 3), ! isempty (ground));
      [st, en] = random_links (B, links, [-5 90; -5 90; 0.5 15]);
    endif
    [paths, scene, info] = rayeval_specular (B, st, en, "order", order, "ground", ground);
    ## searched in groups (with 'progress', the default): the bits of one search
    [paths1, scene1, info1] = rayeval_specular (B, st, en, "order", order, "ground", ground, "progress", false);
    assert (isequal (paths, paths1) && isequal (scene, scene1) && isequaln (info, info1), ...
            "run %d: the search in groups differs from the one search", run);
    [L, C] = rayeval (paths, scene, st, en, uint8 (0), int32 (1:links), info.obstacles);
    ch = rayeval_trace (B, st, en, "order", order, "ground", ground);
    for k = 1:links
      what = sprintf ("run %d (order %d, ground %d), link %d", run, order, ! isempty (ground), k);
      ref = specular_reference (B, st(:, k), en(:, k), order, ground);
      blocked = [ref.blocked];
      blocked_seen += nnz (blocked);
      ref = ref(! blocked);
      rows_k = find (info.order(:, k) >= 0);
      assert (numel (rows_k) == numel (ref), "%s: %d paths, the reference has %d", what, numel (rows_k), numel (ref));
      for q = 1:numel (ref)
        i = rows_k(q);
        m = numel (ref(q).faces);
        valid_seen(m) += 1;
        assert (info.order(i, k) == m, "%s, path %d: order", what, q);
        f = reshape (info.faces(i, k, :), 1, []);
        assert (isequal (f, int32 ([ref(q).faces, zeros(1, order - m)])), "%s, path %d: faces %s, the reference %s", ...
                what, q, mat2str (f), mat2str (ref(q).faces));
        numbers = double (paths(i, 2:m + 1, k));
        pts = reshape (scene.positions(:, k, numbers), 3, m);
        assert (max (abs (pts(:) - ref(q).points(:))) <= tol, "%s, path %d: points differ by %g", what, q, ...
                max (abs (pts(:) - ref(q).points(:))));
        assert (abs (L(i, k) - ref(q).length) <= tol, "%s, path %d: length %.17g, the reference %.17g", ...
                what, q, L(i, k), ref(q).length);
        assert (C(i, k) != 0, "%s, path %d: rayeval finds it blocked", what, q);
        ## only the reflection coefficient's side of the face moves: the
        ## plane coordinate of a face point lies outside the box, by little
        for r = 1:m
          if (ref(q).faces(r) > 0)
            b = floor ((ref(q).faces(r) - 1) / 6) + 1;
            j = ref(q).faces(r) - 6 * (b - 1);
            a = ceil (j / 2);
            sg = 2 * mod (j + 1, 2) - 1;
            assert (sg * (pts(a, r) - B(b, j)) > 0, "%s, path %d: point %d is not off its face", what, q, r);
            other = setdiff (1:3, a);
            assert (isequal (pts(other, r), ref(q).points(other, r)) || ...
                    max (abs (pts(other, r) - ref(q).points(other, r))) <= tol);
          endif
        endfor
      endfor
      ## the trace: line of sight on top, blocked as intersects decides
      hit = false;
      for b = 1:rows (B)
        hit = hit || intersects (st(:, k), en(:, k), B(b, 1:2), B(b, 3:4), B(b, 5:6));
      endfor
      assert (ch.blocked(1, k) == hit, "%s: line of sight", what);
      assert (isequal (ch.order(2:end, k), info.order(:, k)));
      assert (! any (ch.blocked(2:end, k)), "%s: a specular path is blocked", what);
      checked += 1;
    endfor
    ## 'maxlength': exactly the paths no longer than the bound
    bound = median (L(info.order >= 0));
    [~, ~, infoB] = rayeval_specular (B, st, en, "order", order, "ground", ground, "maxlength", bound);
    keep = info.order >= 0 & L <= bound;
    if (! any (abs (L(info.order >= 0) - bound) < tol & L(info.order >= 0) != bound))
      for k = 1:links
        f = reshape (info.faces(keep(:, k), k, :), [], order);
        fb = reshape (infoB.faces(infoB.order(:, k) >= 0, k, :), [], order);
        assert (isequal (f, fb), "run %d, link %d: maxlength %g keeps other paths", run, k, bound);
      endfor
    endif
  endfor
  ## the cities must exercise every order and blocking
  assert (all (valid_seen > 0) && blocked_seen > 0, "the random cities are too plain: %s, %d blocked", ...
          mat2str (valid_seen), blocked_seen);
  printf ("reference: %d links, %d paths of order 1, 2, 3 agree; %d blocked candidates\n", checked, ...
          sum (valid_seen), blocked_seen);
  printf ("  (by order: %s)\n", mat2str (valid_seen));
endfunction

function B = random_city (n, on_ground)
  ## Boxes in the cells of a 3 x 3 grid of 30 m, each leaving at least 2 m
  ## to its cell's border; some float above the ground (a roof's underside
  ## reflects too).
  B = zeros (0, 6);
  cells = randperm (9, n);
  for c = cells
    [i, j] = ind2sub ([3 3], c);
    x0 = 30 * (i - 1) + 2 + 8 * rand ();
    y0 = 30 * (j - 1) + 2 + 8 * rand ();
    z0 = 0;
    if (rand () < 0.3)
      z0 = 3 + 5 * rand ();
    endif
    B(end+1, :) = [x0, x0 + 8 + 12 * rand(), y0, y0 + 8 + 12 * rand(), z0, z0 + 10 + 25 * rand()];
  endfor
  if (! on_ground)
    B(:, 5:6) += 1;
  endif
endfunction

function B = random_canyon (on_ground)
  ## A street canyon: two blocks a side, across a street 12 to 20 m wide,
  ## with a gap between the blocks of a side; some order-3 paths need it.
  B = zeros (0, 6);
  for side = [-1 1]
    w = 6 + 4 * rand ();
    x = -70 + 10 * rand ();
    for block = 1:2
      len = 40 + 60 * rand ();
      y = [w, w + 10 + 10 * rand()];
      if (side < 0)
        y = -y([2 1]);
      endif
      B(end+1, :) = [x, x + len, y, 0, 8 + 30 * rand()];
      x += len + 3 + 5 * rand ();
    endfor
  endfor
  if (! on_ground)
    B(:, 5:6) += 1;
  endif
endfunction

function [st, en] = random_links (B, n, region)
  st = zeros (3, n);
  en = zeros (3, n);
  for k = 1:n
    st(:, k) = outside (B, region);
    en(:, k) = outside (B, region);
  endfor
endfunction

function p = outside (B, region)
  do
    p = region(:, 1) + (region(:, 2) - region(:, 1)) .* rand (3, 1);
  until (! any (all (p' >= B(:, [1 3 5]) - 0.01 & p' <= B(:, [2 4 6]) + 0.01, 2)))
endfunction

function check_hand_cases ()
  ## One wall: the mirror point, exactly
  s = [0; 0; 1.5];
  e = [0; 8; 1.5];
  [paths, scene, info] = rayeval_specular ([10 11 -50 50 0 20], s, e, "order", 1);
  p = scene.positions(:, 1, 1);
  assert (p(2:3), [4; 1.5]);
  assert (p(1) < 10 && 10 - p(1) <= 4 * eps (10), "the mirror point moved by %g", 10 - p(1));
  [L, C] = rayeval (paths, scene, s, e, uint8 (0), int32 (1), info.obstacles);
  assert (abs (L - sqrt (464)) <= 8 * eps (L));

  ## A street canyon, two facing walls y = 10 and y = -10: two order-1
  ## and two order-2 paths, each pair of one length
  canyon = [-100 100 10 30 0 20; -100 100 -30 -10 0 20];
  s = [-30; 2; 5];
  e = [30; -1; 3];
  [paths, scene, info] = rayeval_specular (canyon, s, e);
  [L, C] = rayeval (paths, scene, s, e, uint8 (0), int32 (1), info.obstacles);
  assert (info.order', [1 1 2 2]);
  assert (isequal (squeeze (info.faces), int32 ([3 0; 10 0; 3 10; 10 3])));
  dz = 2;
  assert (L, [sqrt(60^2 + (20 - 2 - (-1))^2 + dz^2); sqrt(60^2 + (-20 - 2 - (-1))^2 + dz^2);
              sqrt(60^2 + (-40 + 2 - (-1))^2 + dz^2); sqrt(60^2 + (40 + 2 - (-1))^2 + dz^2)], 1e-12);
  ## rayeval multiplies in polar form: the products carry rounding
  assert (max (abs (C - [-1; -1; 1; 1])) <= 4 * eps);
  ## y = 10 then y = -10: the image of the start is (-30, -40 + 2, 5)
  pts = reshape (scene.positions(:, 1, paths(3, 2:3)), 3, 2);
  assert (pts(2, :), [10 -10], 1e-12);

  ## A corner of two walls (an L-shaped building with its inner corner at
  ## x = y = 10): one order-2 path, the start mirrored through the corner's
  ## edge, (20 - x, 20 - y, z)
  corner = [10 11 -50 11 0 20; -50 11 10 11 0 20];
  s = [0; 5; 1.5];
  e = [4; -2; 2.5];
  [paths, scene, info] = rayeval_specular (corner, s, e);
  [L, C] = rayeval (paths, scene, s, e, uint8 (0), int32 (1), info.obstacles);
  two = find (info.order == 2);
  assert (numel (two), 1);
  assert (L(two), norm ([20 - s(1); 20 - s(2); s(3)] - e), 1e-12);
  assert (sort (squeeze (info.faces(two, 1, :)))', int32 ([1 9]));

  ## The ground alone: the two-ray length sqrt(d^2 + (ht + hr)^2)
  ht = 25;
  hr = 1.5;
  d = 300;
  [paths, scene, info] = rayeval_specular ([], [0; 0; ht], [d; 0; hr], "ground", 0);
  [L, C] = rayeval (paths, scene, [0; 0; ht], [d; 0; hr], uint8 (0), int32 (1), info.obstacles);
  assert (isequal (info.faces, int32 (cat (3, -1, 0))) && C == -1);
  assert (abs (L - sqrt (d^2 + (ht + hr)^2)) <= 4 * eps (L));
  assert (scene.positions(3, 1, 1), 0);
  ## a ground at z0 = -2: the same with the heights above it
  [paths, scene, info] = rayeval_specular ([], [0; 0; ht - 2], [d; 0; hr - 2], "ground", -2);
  [L, C] = rayeval (paths, scene, [0; 0; ht - 2], [d; 0; hr - 2], uint8 (0), int32 (1), info.obstacles);
  assert (abs (L - sqrt (d^2 + (ht + hr)^2)) <= 4 * eps (L));

  ## A path that grazes another box: the wall path from (0, 0, 1) to
  ## (0, 8, 1) runs in the plane z = 1 over a box whose top is z = 1 (the
  ## box test lets a segment in the plane of a box's upper bound pass when
  ## it starts outside the box's other intervals) and under one whose
  ## bottom is z = 1 (that one it meets); the path exists exactly when
  ## intersects lets its first segment pass
  s = [0; 0; 1];
  e = [0; 8; 1];
  wall = [10 11 -50 50 0 20];
  for other = {[4 6 0.5 3 0 1], [4 6 0.5 3 1 2]}
    C2 = other{1};
    passes = ! intersects (s, [10; 4; 1], C2(1:2), C2(3:4), C2(5:6));
    [~, ~, info] = rayeval_specular ([wall; C2], s, e, "order", 1);
    assert (any (info.faces(:) == 1) == passes, "grazing box %s", mat2str (C2));
  endfor
  assert (! intersects (s, [10; 4; 1], [4 6], [0.5 3], [0 1]) && intersects (s, [10; 4; 1], [4 6], [0.5 3], [1 2]));

  ## No path at all (the mirror point y = 100 lies beyond the wall), and
  ## no entry: tables of the right shape
  [paths, scene, info] = rayeval_specular ([10 11 -50 50 0 20], [0 0 1], [0 200 1], "order", 1);
  assert (size (paths), [0 2]);
  assert (scene.O, 0);
  [L, C] = rayeval (paths, scene, [0; 0; 1], [0; 200; 1], uint8 (0), int32 (1), info.obstacles);
  assert (size (L), [0 1]);
  ch = rayeval_trace ([10 11 -50 50 0 20], [0 0 1], [0 200 1], "order", 1);
  assert (ch.length, 200);
  [paths, scene, info] = rayeval_specular ([10 11 -50 50 0 20], zeros (3, 0), zeros (3, 0));
  assert (size (paths, 1), 0);
  assert (size (info.order), [0 0]);

endfunction

function check_bad_input ()
  ## Start or end inside or on a box: the entry and the box are named
  B = [10 11 -50 50 0 20; -5 -4 -5 5 0 10];
  ok = [0; 0; 1];
  cases = {
    {B, [ok [10.5; 0; 1]], [ok ok]},   "^rayeval_specular: entry 2: the start .* lies inside or on box 1 \\(no channel exists\\)\\.$"
    {B, [ok ok], [ok [-4; 5; 10]]},    "^rayeval_specular: entry 2: the end .* lies inside or on box 2 \\(no channel exists\\)\\.$"
    {B, [10; 0; 1], ok},               "^rayeval_specular: entry 1: the start .* lies inside or on box 1"
    {B, ok, [11; 50; 20]},             "^rayeval_specular: entry 1: the end .* lies inside or on box 1"
    {B, [ok ok ok], [ok ok [-4.5; 0; 0]]}, "^rayeval_specular: entry 3: the end .* box 2"
    {B, ok, [0; 0; -1], "ground", 0},  "^rayeval_specular: entry 1: the end"
    {B, ok, ok, "order", 0},           "^rayeval_specular: option 'order' must be 1, 2 or 3"
    {B, ok, ok, "order", 4},           "^rayeval_specular: option 'order' must be 1, 2 or 3 \\(the highest number of reflections\\); got 4\\.$"
    {B, ok, ok, "order", -1},          "option 'order' must be 1, 2 or 3"
    {B, ok, ok, "order", [1 2]},       "option 'order' must be 1, 2 or 3"
    {B, ok, ok, "material", "granite"}, "option 'material' names an unknown material 'granite'"
    {B, ok, ok, "material", {"wood", "basalt"}}, "unknown material 'basalt'"
    {B, [0; NaN; 0], ok},              "argument 2 \\(starts\\) must hold finite values"
    {B, ok, [Inf; 0; 0]},              "argument 3 \\(ends\\) must hold finite values"
    {[B; NaN 1 0 1 0 1], ok, ok},      "argument 1 \\(boxes\\) must hold no NaN"
    {[B; -Inf 1 0 1 0 1], ok, ok},     "argument 1 \\(boxes\\) must hold finite bounds"
  };
  for k = 1:rows (cases)
    for fn = {@rayeval_specular, @rayeval_trace}
      try
        fn{1} (cases{k, 1}{:});
        error ("case %d was accepted", k);
      catch err
        want = cases{k, 2};
        if (isequal (fn{1}, @rayeval_trace))
          want = strrep (want, "rayeval_specular:", "rayeval_trace:");
        endif
        assert (! isempty (regexp (err.message, want, "once")), "%s case %d: %s", func2str (fn{1}), k, err.message);
      end_try_catch
    endfor
  endfor
  ## A frequency outside a material's range: a warning, not an error
  warning ("off", "rayeval_specular:frequency");
  lastwarn ("");
  [~, sc] = rayeval_specular (B(1, :), ok, [0; 8; 1], "order", 1, "material", "floorboard", "frequency", 3.5e9);
  warning ("on", "rayeval_specular:frequency");
  assert (isfinite (sc.coefficients));
  warning ("error", "rayeval_specular:frequency");
  try
    rayeval_trace (B(1, :), ok, [0; 8; 1], "order", 1, "material", "floorboard");
    error ("no warning at 3.5 GHz for floorboard (50 to 100 GHz)");
  catch err
    assert (strcmp (err.identifier, "rayeval_specular:frequency"), err.message);
  end_try_catch
  warning ("on", "rayeval_specular:frequency");
endfunction

function check_materials (csv)
  ## The embedded table against its source, Recommendation ITU-R P.2040-3
  ## (08/2023), Table 3, row by row.  At the ends of each row's range, its
  ## middle and its check frequency, the permittivity (of a box and of the
  ## ground) is, bit for bit, the formula of the material's first row in
  ## the file whose range holds f, with no warning; every row is reached so
  ## somewhere.  Each row's check values (eta' and sigma at f_check) are
  ## what rayeval_specular gives there.  Just outside all of a material's
  ## ranges a warning names it.  The names are the file's, in its order.
  text = fileread (csv);
  lines = strsplit (strtrim (text), "\n");
  lines = lines(! strncmp (lines, "#", 1));
  head = strsplit (lines{1}, ",");
  col = @(name) find (strcmp (head, name)) - 1;
  R = numel (lines) - 1;
  names = cell (1, R);
  x = zeros (R, numel (head) - 1);
  for r = 1:R
    v = strsplit (lines{r + 1}, ",");
    names{r} = v{1};
    x(r, :) = str2double (v(2:end));
  endfor
  assert (! any (isnan (x(:))), "%s: a value is not a number", csv);
  a = x(:, col ("a")); b = x(:, col ("b")); c = x(:, col ("c")); d = x(:, col ("d"));
  fmin = x(:, col ("fmin_ghz")); fmax = x(:, col ("fmax_ghz")); fcheck = x(:, col ("f_check_ghz"));
  formula = @(r, f) complex (a(r) * f ^ b(r), -17.98 * c(r) * f ^ d(r) / f);
  wall = [10 11 -50 50 0 20];
  s = [0; 0; 1.5];
  e = [0; 8; 1.5];
  reached = zeros (R, 1);
  warning ("error", "rayeval_specular:frequency");
  for r = 1:R
    same = find (strcmp (names, names{r}));
    for f = [fmin(r), sqrt(fmin(r) * fmax(r)), fmax(r), fcheck(r)]
      ## what rayeval_specular works with: the GHz of the Hz it is given
      g = f * 1e9 / 1e9;
      used = same(find (g >= fmin(same) & g <= fmax(same), 1));
      assert (! isempty (used), "%s: %.17g GHz falls outside its own row %d", names{r}, g, r);
      [~, ~, info] = rayeval_specular (wall, s, e, "order", 1, "material", names{r}, "frequency", f * 1e9, ...
                                       "ground", 0, "groundmaterial", names{r});
      assert (isequal (info.permittivity, formula (used, g)) && isequal (info.groundpermittivity, formula (used, g)), ...
              "%s at %g GHz: %s, row %d of the file gives %s", names{r}, f, num2str (info.permittivity, 17), ...
              used, num2str (formula (used, g), 17));
      if (! reached(used))
        reached(used) = g;
      endif
      if (f == fcheck(r))
        atCheck = info.permittivity;
        usedAtCheck = used;
      endif
    endfor
    ## the check values, to their 10 digits
    if (usedAtCheck == r)
      g = fcheck(r) * 1e9 / 1e9;
      etaReal = real (atCheck);
      sigma = -imag (atCheck) * g / 17.98;
    else
      ## a row that an earlier one covers at f_check (the ranges overlap):
      ## its own values where it is the one taken, eta' constant (b = 0)
      ## and sigma carried to f_check by its power law
      g = reached(r);
      assert (g > 0 && b(r) == 0, "%s, row %d: not reached, or eta' not constant", names{r}, r);
      [~, ~, info] = rayeval_specular (wall, s, e, "order", 1, "material", names{r}, "frequency", g * 1e9);
      etaReal = real (info.permittivity);
      sigma = -imag (info.permittivity) * g / 17.98 * (fcheck(r) / g) ^ d(r);
    endif
    etaCheck = x(r, col ("eta_check"));
    sigmaCheck = x(r, col ("sigma_check"));
    assert (abs (etaReal - etaCheck) <= 1e-9 * etaCheck, "%s, row %d: eta' %.12g, the file %.12g", ...
            names{r}, r, etaReal, etaCheck);
    assert (abs (sigma - sigmaCheck) <= 1e-9 * sigmaCheck || (sigmaCheck == 0 && sigma == 0), ...
            "%s, row %d: sigma %.12g at %g GHz, the file %.12g", names{r}, r, sigma, fcheck(r), sigmaCheck);
  endfor
  assert (all (reached > 0), "rows never taken: %s", mat2str (find (reached == 0)'));
  ## just outside every range of the material: a warning naming it
  for m = unique (names, "stable")
    same = strcmp (names, m{1});
    for f = [min(fmin(same)) * 0.999, max(fmax(same)) * 1.001]
      try
        rayeval_specular (wall, s, e, "order", 1, "material", m{1}, "frequency", f * 1e9);
        error ("%s: no warning at %g GHz", m{1}, f);
      catch err
        assert (strcmp (err.identifier, "rayeval_specular:frequency"), err.message);
        assert (! isempty (strfind (err.message, sprintf ("material '%s'", m{1}))), err.message);
      end_try_catch
    endfor
  endfor
  warning ("on", "rayeval_specular:frequency");
  ## the same names, no more, in the file's order
  try
    rayeval_specular (wall, s, e, "material", "none of them");
    error ("an unknown name was taken");
  catch err
    listed = regexp (err.message, "the known ones are (.*)\\.$", "tokens", "once"){1};
    assert (isequal (strsplit (listed, ", "), unique (names, "stable")), err.message);
  end_try_catch
  printf ("materials: %d rows of %d materials as %s gives them\n", R, numel (unique (names)), csv);
endfunction

function check_cores ()
  ## rayeval_gain as a reduction through rayeval_parallel, and rayeval_trace
  ## on two workers: the bits of the one call
  pkg load parallel
  rand ("state", 3);
  B = random_city (9, true);
  [st, en] = random_links (B, 12, [-5 90; -5 90; 0.5 15]);
  one = rayeval_trace (B, st, en, "ground", 0);
  two = rayeval_trace (B, st, en, "ground", 0, "workers", 2);
  assert (isequaln (one, two), "rayeval_trace with 2 workers differs");
  ## every option of the field of a path too: antennas with elements and
  ## ports, velocities per entry and for all, materials
  opts = {"ground", 0, "material", "brick", "groundmaterial", "wet-ground", "frequency", 2.4e9, ...
          "txantenna", rayeval_antenna("tr38901", "cross", "positions", [0 0; 0 0.06; 0 0]), ...
          "rxantenna", rayeval_antenna("halfwave", "V", "orientation", [0.2 0.3 0]), ...
          "txvelocity", [1; 2; 0], "rxvelocity", reshape(1:36, 3, 12)};
  one = rayeval_trace (B, st, en, opts{:});
  two = rayeval_trace (B, st, en, opts{:}, "workers", 2);
  assert (isfield (one, "h") && isfield (one, "transfer") && isfield (one, "doppler") && any (one.h(:) != 0));
  assert (isequaln (one, two), "rayeval_trace with antennas and velocities on 2 workers differs");
  ## and the D paths off the edges, with and without the field
  for extra = {{"ground", 0}, opts}
    one = rayeval_trace (B, st, en, extra{1}{:}, "diffraction", 1);
    two = rayeval_trace (B, st, en, extra{1}{:}, "diffraction", 1, "workers", 2);
    assert (nnz (one.diffractions) >= 12 && all (one.length(one.diffractions == 1) > 0));
    assert (isequaln (one, two), "rayeval_trace with 'diffraction' 1 on 2 workers differs");
  endfor
  ## an R x K table: every part has the rows of the whole
  [paths, scene, info] = rayeval_specular (B, st(:, 1), en(:, 1), "ground", 0);
  S = 12;
  scene1 = struct ("O", scene.O, "positions", repmat (scene.positions, [1 S 1]), ...
                   "coefficients", repmat (scene.coefficients, 1, S));
  args = {paths, scene1, repmat(st(:, 1), 1, S), [en(:, 1), en(:, 1) + rand(3, S - 1)], uint8(0), int32(ones (1, S)), info.obstacles};
  [L, C] = rayeval (args{:});
  G = rayeval_gain (L, C, 2.4e9);
  for w = [1 3]
    R = rayeval_parallel (w, args{:}, "progress", false, "reduce", {@rayeval_gain, 2.4e9});
    assert (isequal (R, G), "rayeval_gain as a reduction on %d workers", w);
    R = rayeval_parallel (w, args{:}, "progress", false, "reduce", {@rayeval_gain, 2.4e9}, "chunk", 5);
    assert (isequal (R, G), "rayeval_gain in pieces of 5 on %d workers", w);
  endfor
endfunction

function check_progress ()
  ## A search that runs longer than 5 s prints progress lines, at most one
  ## every 5 s and one at the end: a street grid of 20 x 20 blocks (400
  ## boxes), order 3, some 15 s on one core of the build machine.  On a
  ## machine where it ends within 5 s it must print nothing.
  n = 20;
  rand ("state", 3);
  B = zeros (n * n, 6);
  for i = 0:n - 1
    for j = 0:n - 1
      B(n * j + i + 1, :) = [60 * i, 60 * i + 40, 60 * j, 60 * j + 40, 0, 10 + 20 * rand()];
    endfor
  endfor
  S = 320;
  k = 0:S - 1;
  en = [60 * (1 + mod(k * 7, n - 1)) - 10; 60 * n * (k + 0.5) / S; 1.5 * ones(1, S)];
  en(:, 2:2:end) = en([2 1 3], 2:2:end);
  st = repmat ([60 * n / 2 - 10; 60 * n / 2 + 20; 10], 1, S);
  started = tic ();
  printed = evalc ("[~, ~, info] = rayeval_specular (B, st, en, 'order', 3, 'ground', 0);");
  took = toc (started);
  lines = strsplit (strtrim (printed), "\n");
  if (took < 5)
    assert (isempty (printed), "a search of %.1f s printed:\n%s", took, printed);
    printf ("progress: the search took only %.1f s, and printed nothing\n", took);
    return;
  endif
  if (took >= 6)
    assert (! isempty (printed), "a search of %.1f s printed nothing", took);
  endif
  if (! isempty (printed))
    parts = regexp (lines, "^rayeval_specular: (\\d+) of 320 entries searched, (\\d+) s$", "tokens", "once");
    assert (all (! cellfun ("isempty", parts)), "progress lines:\n%s", printed);
    v = cell2mat (cellfun (@(t) str2double (t(:)'), parts(:), "UniformOutput", false));
    assert (v(end, 1) == S && all (diff (v(:, 1)) > 0), "progress lines:\n%s", printed);
    assert (v(1, 2) >= 5 && v(end, 2) <= took + 0.5, "progress lines:\n%s", printed);
    ## 5 s apart, but for the rounding to whole seconds; the last one can
    ## follow its predecessor at once
    assert (all (diff (v(1:end - 1, 2)) >= 4), "progress lines:\n%s", printed);
  endif
  assert (any (info.order(:) == 3));
  printf ("progress: %d lines over %.1f s:\n%s\n", numel (lines), took, printed);
endfunction
