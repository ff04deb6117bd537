% [faces, entry, points] = specular_search_octave(boxes, starts, ends, order, ground, maxlength)
%
% The specular search in pure Octave: the yardstick of the compiled module
% specular_search in the specular benchmark (scripts/bench-specular.sh).
% Same arguments, same results, same order of the paths, same touch step
% and the same validity rules (a)-(d) as the module (see its help):
%
%   faces   int32, n x K (n = order): face codes 6*(b-1) + j, -1 the ground,
%           0 past a path's order
%   entry   int32, 1 x K, ascending; within an entry by order, then by the
%           face codes as signed integers
%   points  3 x n x K, the reflection points as rayeval gets them (face
%           points moved off their faces), NaN past the order
%
% Orders 1 and 2.  How it is fast without leaving Octave:
%   - the faces are pruned per point with conservative tests only: the
%     point on the face's strict outer side; not hidden behind one box
%     (below); with a finite maxlength, inside the ellipsoid
%     |start - r| + |r - end| <= maxlength that holds every reflection
%     point of a path no longer than maxlength;
%   - what depends on the start alone (its faces, their images) is kept
%     while consecutive entries share the start;
%   - order 2 runs over all pairs (f1 seen from the start, f2 seen from the
%     end) at once, in nine blocks by the axes of the two faces, so that
%     every formula is one array expression with no per-pair branch;
%   - the exact box test (c) runs only on paths that passed (a) and (b),
%     and per segment only on the boxes that its bounding box (widened by a
%     margin, see block_test) can meet.
% The box test is the slab test of src/general.h (intersects) written out
% in array form with the same operations in the same order, so that it
% decides every segment as rayeval does; the overflow branch of that kernel
% (ends more than the double range apart) is left out: no point here is
% near 1e308.  Lengths are summed as rayeval sums them.
%
% Hidden behind one box: a face is left out for a point p when one box W,
% shrunk by a margin on every side, is met by all four segments from p to
% the face's corners.  The segments from p to the face's points form the
% convex cone spanned by those four, and a convex W met by the four is met
% by every segment of the cone (a point of W on each corner segment, their
% combination with positive weights lies in W and on the segment towards
% any face point).  So every path segment from p to a reflection point of
% that face passes through the shrunk W.  The margin (1e-6 of the scene's
% largest coordinate) lies many orders of magnitude above the slab test's
% rounding and the touch step's moves (at most 1025 ulps), so that the
% module's box test says "met" for that segment too: the prune never drops a
% path the module keeps.  The boxes tried as W are the ones nearest to p.
function [faces, entry, points] = specular_search_octave(boxes, starts, ends, order, ground, maxlength)
  if nargin ~= 6
    error('specular_search_octave: expected 6 arguments; got %d.', nargin);
  end
  if isempty(boxes)
    boxes = zeros(0, 6);
  end
  if ~isa(boxes, 'double') || size(boxes, 2) ~= 6 || any(~isfinite(boxes(:))) || ...
     any(boxes(:, 1) > boxes(:, 2) | boxes(:, 3) > boxes(:, 4) | boxes(:, 5) > boxes(:, 6))
    error('specular_search_octave: argument 1 (boxes) must be N x 6 finite, min <= max on each axis.');
  end
  if size(starts, 1) ~= 3 || ~isequal(size(starts), size(ends)) || ...
     any(~isfinite(starts(:))) || any(~isfinite(ends(:)))
    error('specular_search_octave: arguments 2 and 3 (starts, ends) must be 3 x S, finite.');
  end
  if ~isscalar(order) || (order ~= 1 && order ~= 2)
    error('specular_search_octave: argument 4 (order) must be 1 or 2 (order 3 is not in the baseline).');
  end
  if ~(isempty(ground) || (isscalar(ground) && isfinite(ground)))
    error('specular_search_octave: argument 5 (ground) must be [] or a finite scalar.');
  end
  if ~isscalar(maxlength) || isnan(maxlength) || maxlength <= 0
    error('specular_search_octave: argument 6 (maxlength) must be a scalar > 0.');
  end
  S = size(starts, 2);
  N = size(boxes, 1);
  check_outside(boxes, starts, ends, ground);

  F = face_table(boxes, ground);
  % The corners of every box face, for the hidden test: once per call.
  [F.cx, F.cy, F.cz] = face_corners(F, find(F.box > 0));
  scale = max([1; abs(boxes(:)); abs(starts(:)); abs(ends(:))]);
  margin = 1e-6 * scale;
  % Every box shrunk by the margin, as the witnesses of the hidden test;
  % boxes thinner than twice the margin are never witnesses.
  shrunk = boxes + margin * repmat([1 -1 1 -1 1 -1], N, 1);
  thick = shrunk(:, 1) < shrunk(:, 2) & shrunk(:, 3) < shrunk(:, 4) & shrunk(:, 5) < shrunk(:, 6);
  centres = [boxes(:, 1) + boxes(:, 2), boxes(:, 3) + boxes(:, 4), boxes(:, 5) + boxes(:, 6)] / 2;

  allFaces = cell(1, S);
  allPoints = cell(1, S);
  cachedStart = [];
  nF = numel(F.c);
  for k = 1:S
    s = starts(:, k);
    e = ends(:, k);
    if isempty(cachedStart) || ~isequal(cachedStart, s)
      % What the start sees, face by face, kept while the entries share it:
      % filled in for the faces that an entry asks about first.
      cachedStart = s;
      known1 = false(nF, 1);
      seen1 = false(nF, 1);
    end
    if isfinite(maxlength)
      % A path no longer than maxlength lies in the ellipsoid
      % |s - x| + |x - e| <= maxlength, and so in the ball of radius
      % maxlength / 2 around the middle of s and e: boxes beyond it (widened
      % for rounding) hold no reflection point and block no such path.
      bound = maxlength * (1 + 1e-9) + margin;
      mid = (s + e) / 2;
      gap = max(0, max(boxes(:, [1 3 5]) - mid', mid' - boxes(:, [2 4 6])));
      region = find(sum(gap .^ 2, 2) <= (bound / 2) ^ 2);
      here = [reshape(6 * (region' - 1) + (1:6)', [], 1); (6 * N + 1:nF)'];
      % The same bound face by face: nearest point to s plus nearest to e.
      here = here(ellipsoid_faces(F, here, s, e) <= bound);
      near = boxes(region, :);
    else
      here = (1:nF)';
      near = boxes;
    end
    ask = here(~known1(here));
    seen1(ask) = seen_faces(F, ask, s, boxes, shrunk, thick, 64);
    known1(ask) = true;
    v1 = here(seen1(here));
    v2 = here(seen_faces(F, here, e, boxes, shrunk, thick, 16));
    i1 = repmat(s, 1, numel(v1));
    i1(sub2ind(size(i1), F.axis(v1)', 1:numel(v1))) = 2 * F.c(v1)' - s(F.axis(v1))';
    cand = {};
    % Order 1: a face seen from both ends.
    both = ismember(v1, v2);
    if any(both)
      cand{end + 1} = order1(F, v1(both), i1(:, both), e);
    end
    if order >= 2 && ~isempty(v1) && ~isempty(v2)
      cand{end + 1} = order2(F, v1, i1, v2, e);
    end
    [fk, pk] = finish(F, cand, s, e, boxes, near, order, maxlength, margin);
    allFaces{k} = fk;
    allPoints{k} = pk;
  end
  faces = [allFaces{:}];
  if isempty(faces)
    faces = zeros(order, 0, 'int32');
  end
  counts = cellfun(@(f) size(f, 2), allFaces);
  entry = int32(repelem(1:S, counts));
  points = cat(3, zeros(3, order, 0), allPoints{:});
end

% ---- the faces ---------------------------------------------------------------

% Every face of every box and the ground, as columns of one table: axis of
% the plane, its bound c, the outward sign, the two axes in the plane and
% the rectangle's bounds on them, the box (0 for the ground), the code.
function F = face_table(boxes, ground)
  N = size(boxes, 1);
  b = reshape(repmat(1:N, 6, 1), [], 1);
  j = repmat((1:6)', N, 1);
  F.axis = ceil(j / 2);
  F.c = boxes(sub2ind([N 6], b, j));
  F.sign = 2 * mod(j + 1, 2) - 1;        % odd j (min face) -1, even j +1
  others = [2 3; 1 3; 1 2];
  F.u = others(F.axis, 1);
  F.v = others(F.axis, 2);
  F.ulo = boxes(sub2ind([N 6], b, 2 * F.u - 1));
  F.uhi = boxes(sub2ind([N 6], b, 2 * F.u));
  F.vlo = boxes(sub2ind([N 6], b, 2 * F.v - 1));
  F.vhi = boxes(sub2ind([N 6], b, 2 * F.v));
  F.box = b;
  F.code = int32(6 * (b - 1) + j);
  % Columns whatever N (one box's row indexed by a column gives a row).
  for name = {'c', 'ulo', 'uhi', 'vlo', 'vhi'}
    F.(name{1}) = reshape(F.(name{1}), [], 1);
  end
  if ~isempty(ground)
    F.axis(end + 1) = 3;
    F.c(end + 1) = ground;
    F.sign(end + 1) = 1;
    F.u(end + 1) = 1;
    F.v(end + 1) = 2;
    F.ulo(end + 1) = -Inf;
    F.uhi(end + 1) = Inf;
    F.vlo(end + 1) = -Inf;
    F.vhi(end + 1) = Inf;
    F.box(end + 1) = 0;
    F.code(end + 1) = -1;
  end
end

% For the faces f (column): does p lie on the face's strict outer side and
% is the face not hidden from p behind one of the `witnesses` boxes nearest
% to p?
function seen = seen_faces(F, f, p, boxes, shrunk, thick, witnesses)
  pa = p(F.axis(f));
  seen = (F.sign(f) > 0 & pa > F.c(f)) | (F.sign(f) < 0 & pa < F.c(f));
  faceBox = find(seen & F.box(f) > 0);
  if isempty(faceBox) || isempty(boxes)
    return;
  end
  gap = max(0, max(boxes(:, [1 3 5]) - p', p' - boxes(:, [2 4 6])));
  [~, near] = sort(sum(gap .^ 2, 2));
  near = near(thick(near));
  near = near(1:min(witnesses, numel(near)));
  cx = F.cx(f(faceBox), :);
  cy = F.cy(f(faceBox), :);
  cz = F.cz(f(faceBox), :);
  hidden = false(numel(faceBox), 1);
  for w = near'
    open = find(~hidden);
    if isempty(open)
      break;
    end
    W = shrunk(w, :);
    n = numel(open);
    q = [reshape(cx(open, :), 1, []); reshape(cy(open, :), 1, []); reshape(cz(open, :), 1, [])];
    met = slab_test(p, q, W(1:2)', W(3:4)', W(5:6)');
    hidden(open(all(reshape(met, n, 4), 2))) = true;
  end
  seen(faceBox(hidden)) = false;
end

% The four corners of faces f: coordinates, one face per row.
function [cx, cy, cz] = face_corners(F, f)
  n = numel(f);
  C = zeros(3, n, 4);
  us = [F.ulo(f), F.uhi(f), F.ulo(f), F.uhi(f)];
  vs = [F.vlo(f), F.vlo(f), F.vhi(f), F.vhi(f)];
  for axis = 1:3
    C(axis, :, :) = reshape(repmat(F.c(f), 1, 4) .* (F.axis(f) == axis) + ...
                            us .* (F.u(f) == axis) + vs .* (F.v(f) == axis), 1, n, 4);
  end
  cx = squeeze(C(1, :, :));
  cy = squeeze(C(2, :, :));
  cz = squeeze(C(3, :, :));
  if n == 1
    cx = cx(:)';
    cy = cy(:)';
    cz = cz(:)';
  end
end

% Nearest distance from s to face f plus nearest from face f to e (the
% ground: the plane), a lower bound of |s - r| + |r - e| over its points.
function d = ellipsoid_faces(F, f, s, e)
  d = zeros(numel(f), 1);
  for p = {s, e}
    q = p{1};
    du = max(0, max(F.ulo(f) - q(F.u(f)), q(F.u(f)) - F.uhi(f)));
    dv = max(0, max(F.vlo(f) - q(F.v(f)), q(F.v(f)) - F.vhi(f)));
    da = q(F.axis(f)) - F.c(f);
    d = d + sqrt(du .^ 2 + dv .^ 2 + da .^ 2);
  end
end

% ---- the image method -------------------------------------------------------

% Order-1 candidates: the segment from the start's image I1 to the end
% meets the face plane at r, which must lie in the closed rectangle.  Start and
% end are on the outer side already.
function C = order1(F, f, I1, e)
  others = [2 3; 1 3; 1 2];
  C = struct('faces', zeros(1, 0), 'points', zeros(3, 1, 0));
  keepF = zeros(1, 0);
  keepR = zeros(3, 0);
  for a = 1:3
    in = find(F.axis(f) == a)';
    if isempty(in)
      continue;
    end
    g = reshape(f(in), 1, []);
    I = I1(:, in);
    c = F.c(g)';
    % The image strictly inside the plane, so that I1 -> e surely crosses
    % it (in exact arithmetic it is, the start being strictly outside).
    sg = F.sign(g)';
    inner = (sg > 0 & I(a, :) < c) | (sg < 0 & I(a, :) > c);
    g = g(inner);
    I = I(:, inner);
    c = c(inner);
    t = (c - I(a, :)) ./ (e(a) - I(a, :));
    R = zeros(3, numel(g));
    R(a, :) = c;
    for b = others(a, :)
      R(b, :) = I(b, :) + t .* (e(b) - I(b, :));
    end
    ok = in_rectangle(F, g, R);
    keepF = [keepF, g(ok)];
    keepR = [keepR, R(:, ok)];
  end
  C.faces = keepF;
  C.points = reshape(keepR, 3, 1, []);
end

% Order-2 candidates over every pair (f1 in v1, f2 in v2), in blocks by the
% two axes.  r2: where I2 -> e meets f2's plane (I2 = I1 mirrored in it),
% r1: where I1 -> r2 meets f1's plane.  (a) both in their rectangles, (b)
% r2 strictly outside f1 (the start is), r1 strictly outside f2 (the end
% is), f1 ~= f2.
function C = order2(F, v1, I1, v2, e)
  others = [2 3; 1 3; 1 2];
  keepF = zeros(2, 0);
  keepR = zeros(3, 2, 0);
  for a1 = 1:3
    in1 = find(F.axis(v1) == a1);
    if isempty(in1)
      continue;
    end
    g1 = reshape(v1(in1), [], 1);
    J = I1(:, in1);
    c1 = reshape(F.c(g1), [], 1);
    s1 = reshape(F.sign(g1), [], 1);
    for a2 = 1:3
      g2 = reshape(v2(F.axis(v2) == a2), 1, []);
      if isempty(g2)
        continue;
      end
      c2 = reshape(F.c(g2), 1, []);
      % I2 on axis a2 (n1 x n2); its other coordinates are I1's.
      I2a = 2 * c2 - J(a2, :)';
      % I1 strictly inside f1's plane (as in order1) and I2 strictly inside
      % f2's.
      s2 = reshape(F.sign(g2), 1, []);
      inner = ((s2 > 0 & I2a < c2) | (s2 < 0 & I2a > c2)) & ...
              ((s1 > 0 & J(a1, :)' < c1) | (s1 < 0 & J(a1, :)' > c1));
      t2 = (c2 - I2a) ./ (e(a2) - I2a);
      b2 = others(a2, :);
      R2u = J(b2(1), :)' + t2 .* (e(b2(1)) - J(b2(1), :)');
      ok = inner & R2u >= F.ulo(g2)' & R2u <= F.uhi(g2)';
      R2v = J(b2(2), :)' + t2 .* (e(b2(2)) - J(b2(2), :)');
      ok = ok & R2v >= F.vlo(g2)' & R2v <= F.vhi(g2)';
      [i, jj] = find(ok);
      i = i(:);
      jj = jj(:);
      if isempty(i)
        continue;
      end
      lin = sub2ind(size(ok), i, jj);
      h1 = reshape(g1(i), [], 1);
      h2 = reshape(g2(jj), [], 1);
      R2 = zeros(3, numel(i));
      R2(a2, :) = c2(jj);
      R2(b2(1), :) = R2u(lin)';
      R2(b2(2), :) = R2v(lin)';
      % r2 strictly on f1's outer side.
      r2a = R2(a1, :)';
      ok = ((s1(i) > 0 & r2a > c1(i)) | (s1(i) < 0 & r2a < c1(i))) & h1 ~= h2;
      h1 = h1(ok);
      h2 = h2(ok);
      R2 = R2(:, ok);
      Ji = J(:, i(ok));
      if isempty(h1)
        continue;
      end
      t1 = (F.c(h1)' - Ji(a1, :)) ./ (R2(a1, :) - Ji(a1, :));
      R1 = zeros(3, numel(h1));
      R1(a1, :) = F.c(h1)';
      for b = others(a1, :)
        R1(b, :) = Ji(b, :) + t1 .* (R2(b, :) - Ji(b, :));
      end
      ok = in_rectangle(F, h1', R1);
      r1a = R1(a2, :);
      ok = ok & ((F.sign(h2)' > 0 & r1a > F.c(h2)') | (F.sign(h2)' < 0 & r1a < F.c(h2)'));
      keepF = [keepF, [h1(ok)'; h2(ok)']];
      keepR = cat(3, keepR, reshape([R1(:, ok); R2(:, ok)], 3, 2, []));
    end
  end
  C.faces = keepF;
  C.points = keepR;
end

% Are the points R (3 x n) in the closed rectangles of faces g (1 x n)?
function ok = in_rectangle(F, g, R)
  n = numel(g);
  ru = R(sub2ind(size(R), F.u(g)', 1:n));
  rv = R(sub2ind(size(R), F.v(g)', 1:n));
  ok = ru >= F.ulo(g)' & ru <= F.uhi(g)' & rv >= F.vlo(g)' & rv <= F.vhi(g)';
end

% ---- touch step, box test, length, order ------------------------------------

% The candidates of one entry through the touch step, (c) and (d), as the
% result's columns in the result's order.
function [fk, pk] = finish(F, cand, s, e, boxes, near, order, maxlength, margin)
  fk = zeros(order, 0, 'int32');
  pk = zeros(3, order, 0);
  if isempty(cand)
    return;
  end
  for n = 1:numel(cand)
    C = cand{n};
    m = size(C.faces, 1);
    G = size(C.faces, 2);
    if G == 0
      continue;
    end
    [R, free] = touch(F, C.faces, C.points, s, e, boxes);
    % Every segment: start -> r1, r1 -> r2, ..., rm -> end.
    ends3 = cat(2, repmat(s, [1 1 G]), R, repmat(e, [1 1 G]));
    blocked = ~free;
    total = zeros(1, G);
    for i = 1:m + 1
      P = reshape(ends3(:, i, :), 3, G);
      Q = reshape(ends3(:, i + 1, :), 3, G);
      blocked = blocked | block_test(P, Q, near, margin, ~blocked);
      d = Q - P;
      total = total + sqrt((d(1, :) .* d(1, :) + d(2, :) .* d(2, :)) + d(3, :) .* d(3, :));
    end
    ok = ~blocked & total <= maxlength;
    codes = F.code(C.faces(:, ok));
    codes = reshape(codes, m, []);
    fk = [fk, [codes; zeros(order - m, size(codes, 2), 'int32')]];
    pk = cat(3, pk, cat(2, R(:, :, ok), NaN(3, order - m, nnz(ok))));
  end
  depth = sum(fk ~= 0, 1);
  [~, o] = sortrows([depth', double(fk')]);
  fk = fk(:, o);
  pk = pk(:, :, o);
end

% The touch step: each face point in path order moves along its face's
% outward normal to fl(c + sign * k * u), k = 1, 2, 4, ... 1024, u the ulp
% of the largest magnitude among c and the neighbours' coordinates on the
% axis (previous point already moved, next one not yet), until neither
% segment at it meets its own box.  free is false where the cap was hit.
function [R, free] = touch(F, f, R, s, e, boxes)
  [m, G] = size(f);
  free = true(1, G);
  for i = 1:m
    g = f(i, :);
    face = F.box(g)' > 0;
    if ~any(face)
      continue;
    end
    if i == 1
      P = repmat(s, 1, G);
    else
      P = reshape(R(:, i - 1, :), 3, G);
    end
    if i == m
      Q = repmat(e, 1, G);
    else
      Q = reshape(R(:, i + 1, :), 3, G);
    end
    X = reshape(R(:, i, :), 3, G);
    a = F.axis(g)';
    lin = sub2ind([3 G], a, 1:G);
    c = F.c(g)';
    u = eps(max(abs(c), max(abs(P(lin)), abs(Q(lin)))));
    sg = F.sign(g)';
    todo = find(face);
    k = 1;
    while ~isempty(todo) && k <= 1024
      X(lin(todo)) = c(todo) + sg(todo) .* (k * u(todo));
      B = boxes(F.box(g(todo)), :)';
      hit = slab_test(P(:, todo), X(:, todo), B(1:2, :), B(3:4, :), B(5:6, :)) | ...
            slab_test(X(:, todo), Q(:, todo), B(1:2, :), B(3:4, :), B(5:6, :));
      todo = todo(hit);
      k = 2 * k;
    end
    free(todo) = false;
    R(:, i, :) = reshape(X, 3, 1, G);
  end
end

% Does segment P -> Q (columns) meet any of the boxes?  Only the pairs that
% the bounding box of the segment, widened by the margin, can touch are
% tested.  A box farther than the margin beyond a segment's extent on an
% axis has both slab quotients of that axis beyond 1 or below 0 by far more
% than their rounding, so the slab test says "not met" for it anyway.
function hit = block_test(P, Q, boxes, margin, active)
  G = size(P, 2);
  hit = false(1, G);
  act = find(active);
  if isempty(act) || isempty(boxes)
    return;
  end
  lo = min(P(:, act), Q(:, act)) - margin;
  hi = max(P(:, act), Q(:, act)) + margin;
  near = boxes(:, 1) <= hi(1, :) & boxes(:, 2) >= lo(1, :) & ...
         boxes(:, 3) <= hi(2, :) & boxes(:, 4) >= lo(2, :) & ...
         boxes(:, 5) <= hi(3, :) & boxes(:, 6) >= lo(3, :);
  [b, j] = find(near);
  if isempty(b)
    return;
  end
  seg = act(j);
  met = slab_test(P(:, seg), Q(:, seg), boxes(b, 1:2)', boxes(b, 3:4)', boxes(b, 5:6)');
  hit(seg(met)) = true;
end

% The slab test of src/general.h (intersects), one segment and one box per
% column (a single column of P or of the bounds serves every column), for
% boxes with min <= max: the same quotients, extremes and final
% conditions.  With lo <= hi the kernel's choice of entry and exit bound
% comes down to the sign of d (lo = hi gives the same quotients either
% way); a zero d is the smallest normal double; max and min skip NaN as
% the kernel's comparisons do.
function met = slab_test(P, Q, X, Y, Z)
  L = 1.7976931348623157e308;
  maxEntry = -L;
  minExit = L;
  bounds = {X, Y, Z};
  for a = 1:3
    from = P(a, :);
    d = Q(a, :) - from;
    d(d == 0) = 2.2250738585072014e-308;
    B = bounds{a};
    up = d > 0;
    maxEntry = max(maxEntry, (merge(up, B(1, :), B(2, :)) - from) ./ d);
    minExit = min(minExit, (merge(up, B(2, :), B(1, :)) - from) ./ d);
  end
  met = maxEntry <= minExit & maxEntry <= 1 & minExit >= 0;
end

% A start or end inside or on a box (or below the ground) has no channel.
function check_outside(boxes, starts, ends, ground)
  names = {'start', 'end'};
  pts = {starts, ends};
  for w = 1:2
    p = pts{w};
    for k = 1:size(p, 2)
      q = p(:, k);
      b = find(boxes(:, 1) <= q(1) & q(1) <= boxes(:, 2) & boxes(:, 3) <= q(2) & ...
               q(2) <= boxes(:, 4) & boxes(:, 5) <= q(3) & q(3) <= boxes(:, 6), 1);
      if ~isempty(b)
        error('specular_search_octave: entry %d: the %s (%g, %g, %g) lies inside or on box %d (no channel exists).', ...
              k, names{w}, q(1), q(2), q(3), b);
      end
      if ~isempty(ground) && q(3) < ground
        error('specular_search_octave: entry %d: the %s (%g, %g, %g) lies below the ground z = %g.', ...
              k, names{w}, q(1), q(2), q(3), ground);
      end
    end
  end
end
