% check_specular_search_octave()
% check_specular_search_octave(withModule)
%
% The pure-Octave specular search of the benchmark against a brute-force
% loop over every face sequence (orders 1 and 2, every face of every box
% and the ground, no prune at all), on small random box cities from a fixed
% seed, with the ground and without, with and without a bound on the
% length: the same paths in the same order, the points and the faces bit
% for bit.  The loop takes each rule of the search's contract literally
% (the slab test as src/general.h writes it, branch by branch; the touch
% step point by point), so the benchmark's pruning and its array forms are
% what this holds to account.  With withModule true, the compiled
% specular_search (on the path) is held to the same results on the same
% cities, so that the benchmark compares like with like.  Fails on the
% first difference; the benchmark runs it before it times anything.
function check_specular_search_octave(withModule)
  if nargin < 1
    withModule = false;
  end
  addpath(fileparts(mfilename('fullpath')));
  rand('state', 20251221);
  total = 0;
  kinds = zeros(1, 2);
  for t = 1:40
    [boxes, starts, ends] = random_city(t);
    ground = [];
    if mod(t, 2) == 0
      ground = 0;
    end
    maxlength = Inf;
    if mod(t, 3) == 0
      maxlength = 40 + 40 * rand();
    end
    order = 1 + (mod(t, 5) ~= 0);
    [f1, e1, p1] = specular_search_octave(boxes, starts, ends, order, ground, maxlength);
    [f2, e2, p2] = brute_force(boxes, starts, ends, order, ground, maxlength);
    what = sprintf('city %d (%d boxes, order %d, ground %d, maxlength %g)', t, ...
                   size(boxes, 1), order, ~isempty(ground), maxlength);
    assert(isequal(e1, e2), '%s: entries of the paths differ (%d against %d paths)', ...
           what, numel(e1), numel(e2));
    assert(isequal(f1, f2), '%s: faces differ', what);
    assert(isequal(size(p1), size(p2)) && ...
           isequal(typecast(p1(:), 'uint64'), typecast(p2(:), 'uint64')), '%s: points differ', what);
    if withModule
      [f3, e3, p3] = specular_search(boxes, starts, ends, order, ground, maxlength);
      assert(isequal(e3, e2) && isequal(f3, f2), '%s: the module finds other paths (%d against %d)', ...
             what, numel(e3), numel(e2));
      nan3 = isnan(p3);
      assert(isequal(nan3, isnan(p2)) && ...
             isequal(typecast(p3(~nan3), 'uint64'), typecast(p2(~nan3), 'uint64')), ...
             '%s: the module''s points differ', what);
    end
    total = total + numel(e1);
    depth = sum(f1 ~= 0, 1);
    kinds = kinds + [nnz(depth == 1), nnz(depth == 2)];
  end
  % A check that found next to nothing would prove nothing.
  assert(kinds(1) > 100 && kinds(2) > 100, 'too few paths compared: %d of order 1, %d of order 2', ...
         kinds(1), kinds(2));
  against = 'brute force';
  if withModule
    against = 'brute force = specular_search';
  end
  fprintf('pure-Octave specular search = %s: 40 cities, %d paths (%d of order 1, %d of order 2)\n', ...
          against, total, kinds(1), kinds(2));
end

% A few blocks on a coarse grid (so that faces share planes and edges, and
% boxes touch), some thin ones, and ends in the streets.
function [boxes, starts, ends] = random_city(t)
  n = 1 + mod(t, 2) + (mod(t, 5) == 0);
  boxes = zeros(0, 6);
  for i = 0:n - 1
    for j = 0:n - 1
      if rand() < 0.8
        x = 20 * i + round(4 * rand());
        y = 20 * j + round(4 * rand());
        boxes(end + 1, :) = [x, x + 6 + round(8 * rand()), y, y + 6 + round(8 * rand()), 0, 4 + round(16 * rand())];
      end
    end
  end
  if mod(t, 4) == 1 && ~isempty(boxes)
    % Two buildings that touch, and a plate of zero thickness.
    b = boxes(1, :);
    boxes(end + 1, :) = [b(2), b(2) + 3, b(3), b(4), 0, b(6) / 2];
    boxes(end + 1, :) = [b(1), b(2), b(4) + 2, b(4) + 2, 0, 3];
  end
  % A street canyon west of the blocks, where some entries lie: paths
  % between two facing walls, of both orders.
  boxes(end + 1, :) = [-13, -10, -5, 20 * n, 0, 8 + round(10 * rand())];
  boxes(end + 1, :) = [-3, -1, round(5 * rand()), 20 * n - round(5 * rand()), 0, 8 + round(10 * rand())];
  S = 5;
  starts = zeros(3, S);
  ends = zeros(3, S);
  for k = 1:S
    starts(:, k) = outside(boxes, 20 * n, 1 + 20 * rand());
    if k > 1 && rand() < 0.5
      starts(:, k) = starts(:, k - 1);
    end
    ends(:, k) = outside(boxes, 20 * n, 0.5 + 3 * rand());
    if rand() < 0.5
      % In the canyon, on whole metres: reflection points then land on
      % the walls' edges now and then (closed rectangles, exactly).
      starts(:, k) = [-9 + floor(6 * rand()); floor(20 * n * rand()); 1 + floor(12 * rand())];
      ends(:, k) = [-9 + floor(6 * rand()); floor(20 * n * rand()); 1 + floor(3 * rand())];
    end
    if k > 1 && rand() < 0.3
      ends(:, k) = ends(:, k - 1);
    end
  end
end

function p = outside(boxes, extent, z)
  while true
    p = [-5 + (extent + 10) * rand(); -5 + (extent + 10) * rand(); z];
    inside = boxes(:, 1) <= p(1) & p(1) <= boxes(:, 2) & boxes(:, 3) <= p(2) & ...
             p(2) <= boxes(:, 4) & boxes(:, 5) <= p(3) & p(3) <= boxes(:, 6);
    if ~any(inside)
      return;
    end
  end
end

% ---- the brute force --------------------------------------------------------

function [faces, entry, points] = brute_force(boxes, starts, ends, order, ground, maxlength)
  N = size(boxes, 1);
  codes = int32(1:6 * N);
  if ~isempty(ground)
    codes = [int32(-1), codes];
  end
  faces = zeros(order, 0, 'int32');
  entry = zeros(1, 0, 'int32');
  points = zeros(3, order, 0);
  % The plane of every code, looked up by code (the ground's at the end).
  planes = zeros(6 * N + 1, 4);
  for code = codes
    [a, c, sg, b] = plane(boxes, ground, code);
    planes(row_of(code, N), :) = [a, c, sg, b];
  end
  for k = 1:size(starts, 2)
    found = zeros(order, 0, 'int32');
    pts = zeros(3, order, 0);
    sequences = num2cell(codes);
    if order >= 2
      for a = codes
        for b = codes
          if a ~= b
            sequences{end + 1} = [a, b];
          end
        end
      end
    end
    for q = 1:numel(sequences)
      seq = sequences{q};
      [ok, R] = one_path(boxes, planes, seq, starts(:, k), ends(:, k), maxlength);
      if ok
        found(:, end + 1) = [seq(:); zeros(order - numel(seq), 1, 'int32')];
        pts(:, :, end + 1) = [R, NaN(3, order - numel(seq))];
      end
    end
    [~, o] = sortrows([sum(found ~= 0, 1)', double(found')]);
    faces = [faces, found(:, o)];
    points = cat(3, points, pts(:, :, o));
    entry = [entry, int32(k * ones(1, numel(o)))];
  end
end

% The plane of a face code: axis, bound, outward sign, box (0: ground).
function [axis, c, sg, b] = plane(boxes, ground, code)
  if code == -1
    axis = 3;
    c = ground;
    sg = 1;
    b = 0;
    return;
  end
  b = idivide(code - 1, int32(6)) + 1;
  j = double(code - 6 * (b - 1));
  b = double(b);
  axis = ceil(j / 2);
  c = boxes(b, j);
  sg = 1 - 2 * mod(j, 2);
end

function r = row_of(code, N)
  r = double(code);
  if code == -1
    r = 6 * N + 1;
  end
end

function [ok, R] = one_path(boxes, planes, seq, s, e, maxlength)
  N = size(boxes, 1);
  pl = zeros(numel(seq), 4);
  for i = 1:numel(seq)
    pl(i, :) = planes(row_of(seq(i), N), :);
  end
  m = numel(seq);
  ok = false;
  R = [];
  % Part of (b), first because it is cheap: the start outside f1, the end
  % outside fm.
  if ~(pl(1, 3) * (s(pl(1, 1)) - pl(1, 2)) > 0 && pl(m, 3) * (e(pl(m, 1)) - pl(m, 2)) > 0)
    return;
  end
  R = zeros(3, m);
  I = zeros(3, m + 1);
  I(:, 1) = s;
  for i = 1:m
    a = pl(i, 1);
    c = pl(i, 2);
    I(:, i + 1) = I(:, i);
    I(a, i + 1) = 2 * c - I(a, i);
  end
  % Back from the end.
  target = e;
  for i = m:-1:1
    a = pl(i, 1);
    c = pl(i, 2);
    from = I(:, i + 1);
    % The image strictly inside the plane: the segment surely crosses it.
    if ~(pl(i, 3) * (from(a) - c) < 0)
      return;
    end
    t = (c - from(a)) / (target(a) - from(a));
    r = zeros(3, 1);
    for b = 1:3
      if b == a
        r(b) = c;
      else
        r(b) = from(b) + t * (target(b) - from(b));
      end
    end
    R(:, i) = r;
    target = r;
  end
  ok = false;
  % (a) in the closed rectangles, (b) neighbours strictly outside.
  for i = 1:m
    a = pl(i, 1);
    c = pl(i, 2);
    sg = pl(i, 3);
    b = pl(i, 4);
    if b > 0
      for u = setdiff(1:3, a)
        if ~(boxes(b, 2 * u - 1) <= R(u, i) && R(u, i) <= boxes(b, 2 * u))
          return;
        end
      end
    end
    before = s;
    if i > 1
      before = R(:, i - 1);
    end
    after = e;
    if i < m
      after = R(:, i + 1);
    end
    if ~(sg * (before(a) - c) > 0 && sg * (after(a) - c) > 0)
      return;
    end
  end
  % The touch step, point by point in path order.
  for i = 1:m
    a = pl(i, 1);
    c = pl(i, 2);
    sg = pl(i, 3);
    b = pl(i, 4);
    if b == 0
      continue;
    end
    before = s;
    if i > 1
      before = R(:, i - 1);
    end
    after = e;
    if i < m
      after = R(:, i + 1);
    end
    u = eps(max([abs(c), abs(before(a)), abs(after(a))]));
    k = 1;
    moved = false;
    while k <= 1024
      R(a, i) = c + sg * k * u;
      if ~kernel(before, R(:, i), boxes(b, :)) && ~kernel(R(:, i), after, boxes(b, :))
        moved = true;
        break;
      end
      k = 2 * k;
    end
    if ~moved
      return;
    end
  end
  % (c) no segment meets a box, (d) the length as rayeval sums it.
  P = [s, R, e];
  total = 0;
  for i = 1:m + 1
    for b = 1:size(boxes, 1)
      if kernel(P(:, i), P(:, i + 1), boxes(b, :))
        return;
      end
    end
    d = P(:, i + 1) - P(:, i);
    total = total + sqrt((d(1) * d(1) + d(2) * d(2)) + d(3) * d(3));
  end
  ok = total <= maxlength;
end

% intersects() of src/general.h, line by line, for one segment and box.
function met = kernel(p, q, box)
  L = 1.7976931348623157e308;
  maxEntry = -L;
  minExit = L;
  met = false;
  for axis = 1:3
    lo = box(2 * axis - 1);
    hi = box(2 * axis);
    from = p(axis);
    d = q(axis) - from;
    if d == 0
      d = 2.2250738585072014e-308;
    end
    if (hi > lo && d > 0) || (lo > hi && d < 0)
      entry = (lo - from) / d;
      leave = (hi - from) / d;
    else
      entry = (hi - from) / d;
      leave = (lo - from) / d;
    end
    if entry > maxEntry
      maxEntry = entry;
    end
    if leave < minExit
      minExit = leave;
    end
    if maxEntry > minExit || maxEntry > 1 || minExit < 0
      return;
    end
  end
  met = true;
end
