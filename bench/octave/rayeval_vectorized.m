% [lengths, coefficients] = rayeval_vectorized(paths, scene, starts, ends, class, selection)
% [lengths, coefficients] = rayeval_vectorized(..., obstacles)
%
% rayeval's rules written in plain, vectorized Octave, as a careful user
% would write them without the module: the yardstick of the benchmark, not
% a replacement.  It takes valid input only (no argument checks) and gives
% the module's results bit for bit, because every value is formed by the
% same operations in the same order, and Octave's sqrt, atan, cos and sin
% are the same mathematics library the module calls:
%
% - all (path, selection entry) cells at once, no loop over cells: the
%   loops run over the at most K path columns and over chunks of segments;
% - every distinct segment is screened and measured once (first segments
%   per entry and first point, middle ones per point pair and scene column,
%   last ones per entry and last point);
% - screening sorts the segments by place and takes them in chunks: a
%   chunk tests only the boxes that come near its bounding box, then only
%   the (segment, box) pairs whose bounding boxes come near each other go
%   to the exact slab test.  "Near" has a margin far above rounding, so
%   that every box the slab test could call met is tested exactly;
% - the polar terms of the point coefficients are formed once per point
%   and scene column.
%
% Returns the lengths (M x S) and the coefficients (M x S, complex).
function [lengths, coefficients] = rayeval_vectorized(paths, scene, starts, ends, cls, selection, obstacles)
  if nargin < 7
    obstacles = [];
  end
  R = size(paths, 1);
  K = size(paths, 2);
  threeD = ndims(paths) == 3;
  O = fix(double(scene.O));
  V = size(scene.coefficients, 2);
  S = numel(selection);
  sel = double(selection(:)');
  cls = double(cls);

  % ---- the cells: row, page, entry and result index of every walk
  if threeD
    g = sel;                                   % page of each entry
  else
    g = ones(1, S);
  end
  pc = double(paths(:, 1, :));
  pf = double(paths(:, 2, :));
  admitted = reshape((pc == cls | pc == 0) & pf ~= 0, R, size(paths, 3));
  if threeD
    mask = admitted(:, g);                     % R x S
    rank = cumsum(mask, 1);
    M = max([0, sum(mask, 1)]);
    [row, k] = find(mask);
    i = rank(sub2ind(size(mask), row, k));
  else
    rows = find(admitted(:, 1));
    M = numel(rows);
    row = repmat(rows, S, 1);
    k = reshape(repmat(1:S, M, 1), [], 1);
    i = repmat((1:M)', S, 1);
  end
  row = row(:);
  k = k(:);
  cellIndex = i(:) + M * (k - 1);
  page = col(g(k));
  v = col(sel(k));
  nc = numel(row);

  lengths = zeros(M, S);
  re = zeros(nc, 1);
  im = zeros(nc, 1);
  len = zeros(nc, 1);
  if nc == 0
    coefficients = complex(lengths, lengths);
    return;
  end

  % Path points: columns 2..K of each cell's row; a 0 ends the path.
  P = zeros(nc, K - 1);
  for c = 2:K
    P(:, c - 1) = double(paths(row + R * ((c - 1) + K * (page - 1))));
  end
  P(cumsum(P == 0, 2) > 0) = 0;
  n = sum(P > 0, 2);
  last = P(sub2ind(size(P), (1:nc)', n));

  % ---- geometry
  X = reshape(scene.positions(1:3 * V * O), 3, V * O);   % column v + V (p - 1)
  starts = reshape(double(starts), 3, []);
  ends = reshape(double(ends), 3, []);
  if isempty(obstacles) || fix(double(obstacles.O)) == 0
    N = 0;
    lo = zeros(3, 0);
    hi = zeros(3, 0);
  else
    N = fix(double(obstacles.O));
    lo = [obstacles.x(1:3:3 * N); obstacles.y(1:3:3 * N); obstacles.z(1:3:3 * N)];
    hi = [obstacles.x(2:3:3 * N); obstacles.y(2:3:3 * N); obstacles.z(2:3:3 * N)];
    lo = reshape(lo, 3, N);
    hi = reshape(hi, 3, N);
  end

  % Distinct segments.  First: (entry, p1); middle: (scene column, pa, pb);
  % last: (entry, pn).  F and T hold from- and to-points, column by column.
  [keyF, ~, firstSeg] = unique((k - 1) * O + P(:, 1));
  kf = floor((keyF - 1) / O) + 1;
  pfirst = keyF - (kf - 1) * O;
  F = starts(:, kf);
  T = X(:, col(sel(kf)) + V * (pfirst - 1));
  midSeg = zeros(nc, max(K - 2, 0));
  midBase = numel(keyF);
  midKeys = [];
  for c = 2:K - 1
    has = P(:, c) > 0;
    midKeys = [midKeys; ((v(has) - 1) * O + (P(has, c - 1) - 1)) * O + P(has, c)];
  end
  [keyM, ~, midMap] = unique(midKeys);
  pos = 0;
  for c = 2:K - 1
    has = find(P(:, c) > 0);
    midSeg(has, c - 1) = midBase + midMap(pos + (1:numel(has)));
    pos += numel(has);
  end
  pb = mod(keyM - 1, O) + 1;
  rest = (keyM - pb) / O;
  pa = mod(rest, O) + 1;
  vm = (rest - (pa - 1)) / O + 1;
  F = [F, X(:, vm + V * (pa - 1))];
  T = [T, X(:, vm + V * (pb - 1))];
  [keyL, ~, lastSeg] = unique((k - 1) * O + last);
  kl = floor((keyL - 1) / O) + 1;
  plast = keyL - (kl - 1) * O;
  lastBase = midBase + numel(keyM);
  lastSeg += lastBase;
  F = [F, X(:, col(sel(kl)) + V * (plast - 1))];
  T = [T, ends(:, kl)];

  blocked = screen(F, T, lo, hi);
  D = T - F;
  dist = sqrt((D(1, :) .* D(1, :) + D(2, :) .* D(2, :)) + D(3, :) .* D(3, :));

  % Polar terms of every point coefficient, once.
  % (real and imag of the whole array: indexing a complex array whose
  % picked imaginary parts are all zero would drop their signs.)
  cre = reshape(double(real(scene.coefficients)), 1, []);
  cre = cre(1:O * V);
  if iscomplex(scene.coefficients)
    cim = reshape(double(imag(scene.coefficients)), 1, []);
    cim = cim(1:O * V);
  else
    cim = zeros(1, O * V);
  end
  cmag = sqrt(cre .* cre + cim .* cim);
  cang = atan(cim ./ cre);
  chalf = pi * (cre < 0);

  % ---- the walk, stage by stage over all cells
  % First segment: blocked leaves length 0 and 0 + 0i.
  alive = reshape(~blocked(firstSeg), [], 1);
  a = find(alive);
  len(a) = dist(firstSeg(a));
  ci = P(:, 1) + O * (v - 1);
  re(a) = cre(ci(a));
  im(a) = cim(ci(a));
  alive(a) = ~(re(a) == 0 & im(a) == 0);
  % Middle segments into the points of columns 3..K.
  for c = 2:K - 1
    a = find(alive & P(:, c) > 0);
    s = midSeg(a, c - 1);
    stop = col(blocked(s));
    re(a(stop)) = 0;
    im(a(stop)) = 0;
    alive(a(stop)) = false;
    a = a(~stop);
    s = s(~stop);
    len(a) += col(dist(s));
    ci = P(a, c) + O * (v(a) - 1);
    [re(a), im(a)] = polar_product(re(a), im(a), col(cre(ci)), col(cim(ci)), col(cmag(ci)), col(cang(ci)), col(chalf(ci)));
    alive(a) = ~(re(a) == 0 & im(a) == 0);
  end
  % Last segment, from the last point to the entry's end point.
  a = find(alive);
  s = lastSeg(a);
  stop = col(blocked(s));
  re(a(stop)) = 0;
  im(a(stop)) = 0;
  a = a(~stop);
  len(a) += col(dist(lastSeg(a)));

  lengths(cellIndex) = len;
  cre2 = zeros(M, S);
  cim2 = zeros(M, S);
  cre2(cellIndex) = re;
  cim2(cellIndex) = im;
  coefficients = complex(cre2, cim2);
end

% x as a column.
function x = col(x)
  x = x(:);
end

% The polar product of the running values (aRe, aIm) and point
% coefficients whose magnitude, arc tangent and half turn are given.
function [outRe, outIm] = polar_product(aRe, aIm, bRe, bIm, magB, tB, halfB)
  magA = sqrt(aRe .* aRe + aIm .* aIm);
  tA = atan(aIm ./ aRe);
  theta = (tB + (tA + pi * (aRe < 0))) + halfB;
  m = magA .* magB;
  outRe = m .* cos(theta);
  outIm = m .* sin(theta);
  zero = magA == 0 | magB == 0;
  outRe(zero) = 0;
  outIm(zero) = 0;
end

% Which segments (columns of F to T) meet at least one box (columns of lo
% and hi: the first and second bound on each axis).
function blocked = screen(F, T, lo, hi)
  ns = columns(F);
  N = columns(lo);
  blocked = false(1, ns);
  if N == 0 || ns == 0
    return;
  end
  % Bounding boxes; a NaN leaves its axis open, as the slab test ignores it.
  bmin = min(lo, hi);
  bmax = max(lo, hi);
  open = isnan(lo) | isnan(hi);
  bmin(open) = -Inf;
  bmax(open) = Inf;
  smin = min(F, T);
  smax = max(F, T);
  open = isnan(F) | isnan(T);
  smin(open) = -Inf;
  smax(open) = Inf;
  % The margin: a box farther than this from a segment's bounding box gives
  % an entry quotient above 1 or an exit quotient below 0 on that axis
  % whatever the rounding (the quotients' relative error is a few 1e-16 of
  % the largest coordinate).  Non-finite input: no shortcut at all.
  values = [F(:); T(:); lo(:); hi(:)];
  if any(isinf(values))
    margin = Inf;
  else
    margin = 1e-9 * max([1; abs(values(~isnan(values)))]);
  end
  % Chunks of segments that lie close together: sorted by 50 m strips of
  % the midpoint's x, then by y.
  mid = (min(max(smin, -1e300), 1e300) + min(max(smax, -1e300), 1e300)) / 2;
  [~, order] = sortrows([floor(mid(1, :)' / 50), mid(2, :)']);
  chunk = 512;
  for first = 1:chunk:ns
    c = order(first:min(ns, first + chunk - 1));
    cmin = min(smin(:, c), [], 2) - margin;
    cmax = max(smax(:, c), [], 2) + margin;
    near = find(all(bmin <= cmax & bmax >= cmin, 1));
    if isempty(near)
      continue;
    end
    ov = (bmin(1, near) <= smax(1, c)' + margin) & (bmax(1, near) >= smin(1, c)' - margin) & ...
         (bmin(2, near) <= smax(2, c)' + margin) & (bmax(2, near) >= smin(2, c)' - margin) & ...
         (bmin(3, near) <= smax(3, c)' + margin) & (bmax(3, near) >= smin(3, c)' - margin);
    [si, bj] = find(ov);
    if isempty(si)
      continue;
    end
    seg = c(si);
    box = near(bj);
    hit = slab(F(:, seg), T(:, seg), lo(:, box), hi(:, box));
    blocked(seg(hit)) = true;
  end
end

% The slab test on pairs: column j of p, q against the box of column j of
% lo, hi, by the kernel's expressions.
function hit = slab(p, q, lo, hi)
  n = columns(p);
  maxEntry = -realmax * ones(1, n);
  minExit = realmax * ones(1, n);
  for a = 1:3
    d = q(a, :) - p(a, :);
    d(d == 0) = 2.2250738585072014e-308;
    l = lo(a, :);
    h = hi(a, :);
    A = (l - p(a, :)) ./ d;
    B = (h - p(a, :)) ./ d;
    ordered = (h > l & d > 0) | (l > h & d < 0);
    entry = merge(ordered, A, B);
    exit = merge(ordered, B, A);
    maxEntry = merge(entry > maxEntry, entry, maxEntry);
    minExit = merge(exit < minExit, exit, minExit);
  end
  hit = maxEntry <= minExit & ~(maxEntry > 1) & ~(minExit < 0);
end
