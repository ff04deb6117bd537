function why = rayeval_blockers(paths, scene, starts, ends, class, selection, obstacles)
% RAYEVAL_BLOCKERS  Why each stopped path of a rayeval call was stopped: the segment and the box.
%
%   why = rayeval_blockers(paths, scene, starts, ends, class, selection, obstacles)
%   why = rayeval_blockers(paths, scene, starts, ends, class, selection)
%
%   Takes the argument list of a RAYEVAL call and tells, for every cell of
%   its results, what stopped the path there.  RAYEVAL walks a path for a
%   selection entry in this order, and the first event that happens stops
%   it, with the coefficient 0:
%     segment 1 (start to the first point) meets a box;
%     the coefficient of point 1 is 0;
%     segment 2 (point 1 to point 2) meets a box;
%     the running product of the coefficients of points 1 and 2 is 0;
%     ... and so on up to point n, the last one; then
%     segment n + 1 (point n to the end) meets a box.
%   The running product becomes 0 where a coefficient is 0 and also where
%   the product of two coefficients that are not 0 underflows (magnitudes
%   below about 1e-162 already do, since |c| = sqrt(re^2 + im^2) is formed
%   on the way).  RAYEVAL_BLOCKERS finds the same first event: which cells
%   are stopped is read from the call itself (a stopped cell is an
%   admitted path whose coefficient is 0); the running products come from
%   RAYEVAL on the paths cut short after each point, without boxes; which
%   box a segment meets is decided by INTERSECTS, the kernel RAYEVAL
%   screens with, box by box in the order of OBSTACLES.  Boxes far from a
%   segment (farther than a margin far above the kernel's rounding) are
%   left out before INTERSECTS is asked, which changes no answer.
%
%   Arguments
%     paths, scene, starts, ends, class, selection, obstacles
%                as RAYEVAL takes them (see HELP RAYEVAL): a path table of
%                R x K or R x K x P, 2-D or 3-D points, any boxes.  Without
%                OBSTACLES no box stops a path, only a zero coefficient.
%
%   Result
%     why  int32, M x S x 2, the same M x S as RAYEVAL's results:
%            why(i, k, 1)  the segment that stopped the path of cell (i, k):
%                          1 = start to first point, j = point j - 1 to
%                          point j, n + 1 = last point to end
%            why(i, k, 2)  the lowest-numbered box that this segment meets
%                          (the column of OBSTACLES.x, y, z)
%          A cell stopped by a zero running product gets in layer 1 its
%          segment: j when the product became 0 at point j (the segment
%          that leads to that point, whose length RAYEVAL counted), and -1
%          in layer 2.  Cells that are not stopped and the filler cells of
%          an R x K x P table (RAYEVAL_ROWMAP gives them row 0) get 0 and 0.
%          So
%            why(:, :, 2) > 0     the cells a box stopped
%            why(:, :, 2) == -1   the cells a zero coefficient stopped
%            why(:, :, 1) ~= 0    every stopped cell: exactly the admitted
%                                 cells whose RAYEVAL coefficient is 0
%
%   Errors
%     Fewer than six arguments are rejected with
%       'rayeval_blockers: expected 6 or 7 arguments (paths, scene, starts, ends, class, selection, obstacles); got 5.'
%     Every other argument is tested by RAYEVAL, which is called with it
%     first; its message then comes as RAYEVAL gives it, for example
%       'rayeval: argument 6 (selection) must be int32; got double of size 1x1.'
%
%   Example
%     scene = rayeval_scene([2 2 0; 5 2 0; 8 -2 0]', [0.5; 0; 0.5]);
%     paths = uint8([0 1 0; 0 1 3; 0 2 3; 0 3 0; 0 1 2]);
%     boxes = rayeval_boxes([8.5 9.2 -1.2 -0.8 -1 1;  4.5 5.5 -0.5 0.5 -1 1;  6 7 -1.4 -0.5 -1 1]);
%     args = {paths, scene, [0; 0; 0], [10; 0; 0], uint8(0), int32(1), boxes};
%     [L, C] = rayeval(args{:});
%     why = rayeval_blockers(args{:})
%
%   Path 1 gets through: why(1, 1, :) holds 0 and 0.  Path 2 (points 1
%   and 3) is stopped on segment 2, point 1 to point 3, which meets boxes 2
%   and 3: segment 2, box 2.  Path 3 reaches point 2, whose coefficient is
%   0: segment 1, box -1.  Path 4 is stopped by box 1 on its segment 2,
%   point 3 to the end.  Path 5 gets to point 2 over segment 2, and the
%   product 0.5 * 0 is 0 there: segment 2, box -1.  So why(:, 1, 1) =
%   [0; 2; 1; 2; 2] and why(:, 1, 2) = [0; 2; -1; 1; -1], and C is 0
%   exactly where why(:, 1, 1) is not.
%
%   See also RAYEVAL, RAYEVAL_ROWMAP, RAYEVAL_INSPECT, RAYEVAL_PLOT, INTERSECTS.

if nargin < 7
    obstacles = rayeval_no_obstacles('rayeval_blockers', nargin);
end
% RAYEVAL tests every argument; after it the arrays are read as it reads
% them.
[lengths, coefficients] = rayeval(paths, scene, starts, ends, class, selection, obstacles); %#ok<ASGLU>
[row, page] = rayeval_rowmap(paths, class, selection);
[M, S] = size(coefficients);
why = zeros(M, S, 2, 'int32');
% A column always: with one result row FIND gives a row, and a row beside
% the columns below would broadcast into a table of every pair.
stopped = reshape(find(row > 0 & coefficients == 0), [], 1);
if isempty(stopped)
    return;
end

sc = scene(1);
O = size(sc.coefficients, 1);
V = size(sc.coefficients, 2);
positions = reshape(sc.positions(1:3 * V * O), 3, V, O);
starts = reshape(starts(1:3 * S), 3, S);
ends = reshape(ends(1:3 * S), 3, S);
selection = double(reshape(selection, 1, []));
R = size(paths, 1);
K = size(paths, 2);
threeD = ndims(paths) == 3;
if ~threeD
    paths = paths(:, :, 1);
end

% The points of every stopped cell, up to its first 0 (entries after it are
% never read).
[cellRow, cellEntry] = ind2sub([M S], stopped);
tableRow = reshape(row(stopped), [], 1);
tablePage = reshape(page(stopped), [], 1);
points = zeros(numel(stopped), K - 1);
for c = 2:K
    points(:, c - 1) = double(paths(tableRow + R * (c - 1) + R * K * (tablePage - 1)));
end
ended = cumsum(points == 0, 2) > 0;
points(ended) = 0;
n = sum(~ended, 2);
column = reshape(selection(cellEntry), [], 1);

% The point at which each cell's running product became 0 (Inf: never), from
% RAYEVAL on the table cut short after point m, without boxes: its
% coefficient is 0 exactly where the running product of points 1..m is.
% Only the entries with a stopped cell are evaluated; their rows keep their
% rank, so cell (i, k) is row i of the part.
zeroAt = inf(numel(stopped), 1);
entries = unique(cellEntry);
part = zeros(1, S);
part(entries) = 1:numel(entries);
for m = 1:max(n)
    cut = paths;
    cut(:, m + 2:end, :) = 0;
    [ignored, Cm] = rayeval(cut, scene, starts(:, entries), ends(:, entries), class, ...
                            int32(selection(entries))); %#ok<ASGLU>
    zero = reshape(Cm(cellRow + size(Cm, 1) * (reshape(part(cellEntry), [], 1) - 1)), [], 1) == 0;
    zeroAt(zero & m <= n & isinf(zeroAt)) = m;
end

% Every segment walked before the product became 0: segment j of a cell
% with n points runs from its start (j = 1) or point j - 1 to point j or its
% end (j = n + 1).
N = fix(obstacles(1).O(1));
[lo, hi, bounds] = rayeval_box_bounds(obstacles(1), N);
segmentCell = [];
segmentNumber = [];
from = zeros(3, 0);
to = zeros(3, 0);
if N > 0
    for j = 1:K
        active = find(j <= n + 1 & j <= zeroAt);
        if isempty(active)
            continue;
        end
        a = zeros(3, numel(active));
        b = zeros(3, numel(active));
        if j == 1
            a = starts(:, cellEntry(active));
        else
            a = positions(:, column(active) + V * (points(active, j - 1) - 1));
        end
        last = n(active) + 1 == j;
        b(:, last) = ends(:, cellEntry(active(last)));
        inner = active(~last);
        if ~isempty(inner)
            b(:, ~last) = positions(:, column(inner) + V * (points(inner, j) - 1));
        end
        segmentCell = [segmentCell; active]; %#ok<AGROW>
        segmentNumber = [segmentNumber; repmat(j, numel(active), 1)]; %#ok<AGROW>
        from = [from, a]; %#ok<AGROW>
        to = [to, b]; %#ok<AGROW>
    end
end
% Equal segments get equal answers: each distinct one is screened once.
[distinct, ignored, back] = unique([from; to].', 'rows'); %#ok<ASGLU>
box = firstBox(distinct(:, 1:3).', distinct(:, 4:6).', lo, hi, bounds, N);
segmentBox = reshape(box(back), [], 1);

% The first event of each cell: a blocked segment j <= zeroAt comes before
% the product at point j (only those were screened), else the zero product.
blockedAt = inf(numel(stopped), 1);
blockedBy = zeros(numel(stopped), 1);
hit = find(segmentBox > 0);
for t = reshape(hit, 1, [])
    c = segmentCell(t);
    if segmentNumber(t) < blockedAt(c)
        blockedAt(c) = segmentNumber(t);
        blockedBy(c) = segmentBox(t);
    end
end
segment = zeros(numel(stopped), 1);
byBox = zeros(numel(stopped), 1);
blocked = isfinite(blockedAt);
segment(blocked) = blockedAt(blocked);
byBox(blocked) = blockedBy(blocked);
zeroed = ~blocked & isfinite(zeroAt);
segment(zeroed) = zeroAt(zeroed);
byBox(zeroed) = -1;
lost = find(segment == 0, 1);
if ~isempty(lost)
    % Cannot happen while INTERSECTS and RAYEVAL share the kernel; a cell
    % without a reason would read as "not stopped".
    error('rayeval_blockers:reason', ...
          'rayeval_blockers: cell (%d, %d) (table row %d) is stopped by rayeval, but no segment meets a box and no running product is 0.', ...
          cellRow(lost), cellEntry(lost), tableRow(lost));
end
why(stopped) = segment;
why(stopped + M * S) = byBox;
end

function box = firstBox(from, to, lo, hi, bounds, N)
% The lowest-numbered box that INTERSECTS says the segment from(:, u) to
% to(:, u) meets, or 0.  A box is asked only if, on every axis, the
% segment's extent and the box's come within a margin of 1e-9 times the
% largest magnitude involved, plus 1e-290: the kernel's quotients are off
% by a few units in the last place, so a box farther away on one axis is
% never met.  A NaN or Inf coordinate makes every box a candidate.
U = size(from, 2);
box = zeros(1, U);
if N == 0 || U == 0
    return;
end
chunk = max(1, floor(262144 / N));
for first = 1:chunk:U
    cols = first:min(U, first + chunk - 1);
    near = true(numel(cols), N);
    for a = 1:3
        low = min(from(a, cols), to(a, cols)).';
        high = max(from(a, cols), to(a, cols)).';
        size1 = max(abs(low), abs(high));
        below = bsxfun(@plus, 1e-9 * bsxfun(@max, size1, abs(lo(a, :))), 1e-290);
        above = bsxfun(@plus, 1e-9 * bsxfun(@max, size1, abs(hi(a, :))), 1e-290);
        apart = bsxfun(@lt, bsxfun(@plus, high, below), lo(a, :)) | ...
                bsxfun(@gt, bsxfun(@minus, low, above), hi(a, :));
        % min and max drop a NaN: such a segment is near every box
        apart(isnan(from(a, cols)) | isnan(to(a, cols)), :) = false;
        near = near & ~apart;
    end
    for t = 1:numel(cols)
        u = cols(t);
        candidates = find(near(t, :));
        for b = candidates
            if intersects(from(:, u), to(:, u), bounds{1}(:, b), bounds{2}(:, b), bounds{3}(:, b))
                box(u) = b;
                break;
            end
        end
    end
end
end

%!function [paths, scene, st, en, sel, box, B] = random_case (seed, threeD)
%!  ## Points in a 20 m square, some exactly on box faces and edges; boxes
%!  ## of every size (flat ones, one without end in z); one point and one
%!  ## start with a NaN coordinate; nonzero coefficients, so that only boxes
%!  ## stop paths.  Tables of one to four points, with repeats.
%!  rand ("state", seed);
%!  O = 40; V = 3; S = 7;
%!  B = zeros (0, 6);
%!  for b = 1:25
%!    c = 20 * rand (1, 3); w = [2 2 1] .* rand (1, 3);
%!    B(end + 1, :) = [c(1) - w(1), c(1) + w(1), c(2) - w(2), c(2) + w(2), c(3) - w(3), c(3) + w(3)];
%!  endfor
%!  B(3, 5:6) = B(3, 5);            # flat in z
%!  B(7, 6) = Inf;                  # no end above
%!  B(9, [2 1]) = B(9, [1 2]);      # bounds the other way round
%!  pos = 20 * rand (3, V, O);
%!  pos(3, :, :) = 5 * pos(3, :, :) / 20;
%!  for p = 1:8                     # on a face, an edge, a corner of a box
%!    b = B(p, :);
%!    pos(:, 1, p) = [b(1); b(3) + (b(4) - b(3)) * rand; b(5) + (b(6) - b(5)) * (p > 4)];
%!  endfor
%!  pos(2, 2, 11) = NaN;
%!  co = (0.3 + 0.7 * rand (O, V)) .* exp (2i * pi * rand (O, V));
%!  scene = struct ("O", O, "positions", pos, "coefficients", co);
%!  st = 20 * rand (3, S); st(3, :) = 1.5;
%!  en = 20 * rand (3, S); en(3, :) = 1.5;
%!  st(:, 2) = [B(5, 2); B(5, 3); B(5, 5)];   # on a corner of box 5
%!  st(1, 4) = NaN;
%!  sel = int32 ([1 2 3 1 2 2 3]);
%!  box = rayeval_boxes (B);
%!  R = 30;
%!  pages = 1 + 2 * threeD;
%!  paths = zeros (R, 5, pages, "uint8");
%!  for g = 1:pages
%!    for r = 1:R - 3 * (g - 1)
%!      n = randi (4);
%!      paths(r, 1:n + 1, g) = [randi([0 2]), randi(O, 1, n)];
%!    endfor
%!    paths(1, 1:4, g) = [0 11 11 3];   # a repeated point, the NaN point
%!  endfor
%!endfunction

%!function check_against_rayeval (paths, scene, st, en, c, sel, box, B)
%!  ## Every stopped cell is one of rayeval's: an admitted cell whose
%!  ## coefficient is 0.  The reason is what a walk over all boxes with
%!  ## INTERSECTS gives; rayeval with that box alone stops the cell after
%!  ## the same length (bit for bit), and with the boxes before it alone it
%!  ## does not stop it there.
%!  [L, C] = rayeval (paths, scene, st, en, c, sel, box);
%!  why = rayeval_blockers (paths, scene, st, en, c, sel, box);
%!  [row, page] = rayeval_rowmap (paths, c, sel);
%!  assert (class (why), "int32");
%!  assert (size (why), [size(L), 2]);
%!  stopped = row > 0 & C == 0;
%!  assert (isequal (why(:, :, 1) != 0, stopped));
%!  assert (isequal (why(:, :, 2) != 0, stopped));
%!  assert (all (why(:, :, 2)(stopped) > 0));
%!  assert (nnz (stopped) > 10 && nnz (row > 0 & C != 0) > 10);
%!  V = columns (scene.coefficients);
%!  same = @(a, b) isequal (a, b) || (isnan (a) && isnan (b));
%!  dist = @(a, b) sqrt (((b(1) - a(1)) ^ 2 + (b(2) - a(2)) ^ 2) + (b(3) - a(3)) ^ 2);
%!  for idx = find (stopped)'
%!    [i, k] = ind2sub (size (L), idx);
%!    pts = double (paths(row(idx), 2:end, page(idx)));
%!    pts = pts(1:find ([pts 0] == 0, 1) - 1);
%!    P = [st(:, k), reshape(scene.positions(:, sel(k), pts), 3, []), en(:, k)];
%!    want = [0 0];
%!    walked = 0;
%!    for j = 1:numel (pts) + 1
%!      for b = 1:rows (B)
%!        if (intersects (P(:, j), P(:, j + 1), B(b, 1:2), B(b, 3:4), B(b, 5:6)))
%!          want = [j b];
%!          break;
%!        endif
%!      endfor
%!      if (want(1))
%!        break;
%!      endif
%!      walked += dist (P(:, j), P(:, j + 1));
%!    endfor
%!    assert (isequal (double (squeeze (why(i, k, :)))', want), "cell (%d, %d)", i, k);
%!    assert (same (L(i, k), walked), "length of cell (%d, %d)", i, k);
%!    one = {paths(row(idx), :, page(idx)), scene, st(:, k), en(:, k), c, sel(k)};
%!    [l1, c1] = rayeval (one{:}, rayeval_boxes (B(want(2), :)));
%!    assert (c1 == 0 && same (l1, L(i, k)), "box %d alone, cell (%d, %d)", want(2), i, k);
%!    [l0, c0] = rayeval (one{:}, rayeval_boxes (B(1:want(2) - 1, :)));
%!    ## (a later stop has walked segment j too, unless it has length 0;
%!    ## a NaN length is that of a segment with a NaN point)
%!    assert (c0 != 0 || l0 > L(i, k) || isnan (l0) || dist (P(:, want(1)), P(:, want(1) + 1)) == 0,
%!            "boxes before %d, cell (%d, %d)", want(2), i, k);
%!  endfor
%!endfunction

%!test
%! ## The help example
%! scene = rayeval_scene ([2 2 0; 5 2 0; 8 -2 0]', [0.5; 0; 0.5]);
%! paths = uint8 ([0 1 0; 0 1 3; 0 2 3; 0 3 0; 0 1 2]);
%! boxes = rayeval_boxes ([8.5 9.2 -1.2 -0.8 -1 1;  4.5 5.5 -0.5 0.5 -1 1;  6 7 -1.4 -0.5 -1 1]);
%! args = {paths, scene, [0; 0; 0], [10; 0; 0], uint8(0), int32(1), boxes};
%! [L, C] = rayeval (args{:});
%! why = rayeval_blockers (args{:});
%! assert (why, int32 (cat (3, [0; 2; 1; 2; 2], [0; 2; -1; 1; -1])));
%! assert (isequal (C == 0, why(:, :, 1) != 0));

%!test
%! ## Random scenes, R x K tables, against rayeval's stop pattern
%! for seed = 1:3
%!   [paths, scene, st, en, sel, box, B] = random_case (seed, false);
%!   check_against_rayeval (paths, scene, st, en, uint8 (2), sel, box, B);
%! endfor

%!test
%! ## Random scenes, R x K x P tables with filler cells
%! for seed = 4:6
%!   [paths, scene, st, en, sel, box, B] = random_case (seed, true);
%!   [row, page] = rayeval_rowmap (paths, uint8 (1), sel);
%!   assert (any (row(:) == 0));
%!   check_against_rayeval (paths, scene, st, en, uint8 (1), sel, box, B);
%!   why = rayeval_blockers (paths, scene, st, en, uint8 (1), sel, box);
%!   assert (all (why(repmat (row == 0, [1 1 2])) == 0));
%! endfor

%!test
%! ## What stops first: the walk screens segment j, then multiplies by the
%! ## coefficient of point j.  One path, start (0, 0, 0) to end (10, 0, 0)
%! ## over p1 = (3, 2, 0) and p2 = (7, 2, 0); boxes on each segment.
%! pos = [3 2 0; 7 2 0]';
%! s1 = [1.4 1.6 0.9 1.1 -1 1];   # meets segment 1 only
%! s2 = [4.9 5.1 1.9 2.1 -1 1];   # segment 2 only
%! s3 = [8.4 8.6 0.9 1.1 -1 1];   # segment 3 only
%! face = [5 6 2 3 -1 1];         # segment 2 runs along its face y = 2
%! far = [20 21 20 21 20 21];
%! inside = [-1 1 -1 1 -1 1];     # holds the start
%! cases = {
%!   ## points, coefficients, boxes, [segment box]
%!   [1 2], [1 1], far, [0 0]
%!   1, [0 1], [], [1 -1]
%!   1, [0 1], s1, [1 1]                   # segment 1 before point 1
%!   [1 2], [0 1], [far; s2], [1 -1]       # point 1 before segment 2
%!   [1 2], [1 0], [far; s2], [2 2]        # segment 2 before point 2
%!   [1 2], [1 0], s3, [2 -1]              # point 2 before segment 3
%!   [1 2], [1 1], [s3; far; s1], [1 3]
%!   [1 2], [0.5i -1], [far; s3], [3 2]
%!   [1 2], [1 1], [far; s2; face], [2 2]  # the lower-numbered of two
%!   [1 2], [1 1], [far; face; s2], [2 2]
%!   [1 2], [1 1], [s3; inside], [1 2]
%!   [1 2], [1e-170 1], s3, [2 -1]         # |c|^2 underflows: product 0
%!   [1 2], [1e-150 1e-150], s3, [3 1]     # 1e-300 is not 0
%!   [1 2 1], [1e-150 1e-150], s3, [3 -1]  # but its square underflows
%!   [2 2], [1 1e-160], [], [0 0]
%!   [2 2], [1 1e-162], [], [2 -1]
%! };
%! for t = 1:rows (cases)
%!   [pts, co, B, want] = cases{t, :};
%!   scene = struct ("O", 2, "positions", reshape (pos, 3, 1, 2), "coefficients", co(:));
%!   args = {uint8([0 pts]), scene, [0; 0; 0], [10; 0; 0], uint8(0), int32(1), rayeval_boxes(B)};
%!   [L, C] = rayeval (args{:});
%!   why = rayeval_blockers (args{:});
%!   assert (isequal (double (why(:))', want), "case %d", t);
%!   assert ((C == 0) == (want(1) != 0), "case %d", t);
%! endfor

%!test
%! ## One result row with several stopped cells (M = 1), from an R x K
%! ## table of one row and from an R x K x P table of one admitted row per
%! ## page: the segment and the box of every cell.  One point per scene
%! ## column: (8, 0, 1) and (12, 0, 1) with the coefficient 1, and
%! ## (8, 0, 1) again with 0; box 1 spans x = 4..6, box 2 x = 14..16.
%! boxes = rayeval_boxes ([4 6 -1 1 0 3; 14 16 -1 1 0 3]);
%! scene = struct ("O", 1, "positions", [8 12 8; 0 0 0; 1 1 1], "coefficients", [1 1 0]);
%! st = [0 10 10 10 20; 0 0 0 0 0; 1 1 1 1 1];
%! en = [10 20 13 9 0; 0 0 0 0 0; 1 1 1 1 1];
%! sel = int32 ([1 1 2 3 2]);
%! ## entry 1: box 1 on segment 1; 2: box 2 on segment 2; 3: through;
%! ## 4: the coefficient 0 at point 1; 5: box 2 on segment 1
%! want = int32 (cat (3, [1 2 0 1 1], [1 2 0 -1 2]));
%! pages = zeros (2, 2, 3, "uint8");
%! pages(:, :, 1) = [0 1; 5 1];     # row 2 is of another class
%! pages(:, :, 2) = [0 0; 0 1];     # row 1 has no point
%! pages(:, :, 3) = [0 1; 0 0];
%! for t = {uint8([0 1]), pages}
%!   args = {t{1}, scene, st, en, uint8(0), sel, boxes};
%!   [L, C] = rayeval (args{:});
%!   assert (size (C), [1 5]);
%!   why = rayeval_blockers (args{:});
%!   assert (isequal (why, want), "a table of %d dimensions", ndims (t{1}));
%!   assert (isequal (C == 0, why(:, :, 1) != 0));
%! endfor

%!test
%! ## Without boxes only zero coefficients stop; several entries and scene
%! ## columns, a 3-D table; the zero at point j gives segment j
%! pos = cat (3, [1 0 0; 1 1 0]', [2 0 0; 2 1 0]', [3 0 0; 3 1 0]');
%! scene = struct ("O", 3, "positions", pos, "coefficients", [1 0; 0 1; 1 1]);
%! t = zeros (3, 4, 2, "uint8");
%! t(:, :, 1) = [0 1 2 3; 0 1 3 0; 0 2 0 0];
%! t(:, :, 2) = [0 1 3 2; 0 3 0 0; 0 0 0 0];
%! args = {t, scene, zeros(3, 3), ones(3, 3), uint8(0), int32([1 2 1])};
%! why = rayeval_blockers (args{:});
%! [L, C] = rayeval (args{:});
%! assert (why(:, :, 1), int32 ([2 1 2; 0 0 0; 1 0 1]));
%! assert (why(:, :, 2), int32 ([-1 -1 -1; 0 0 0; -1 0 -1]));
%! assert (isequal (why(:, :, 1) != 0, C == 0 & rayeval_rowmap (t, uint8 (0), args{end})));
%! assert (isequal (why, rayeval_blockers (args{:}, rayeval_boxes ())));

%!test
%! ## Sizes: no entry, no admitted row; always int32 M x S x 2
%! scene = rayeval_scene ([1 0 0]', 0.5);
%! why = rayeval_blockers (uint8 ([0 1]), scene, zeros (3, 0), zeros (3, 0), uint8 (0), zeros (1, 0, "int32"));
%! assert (size (why), [1 0 2]);
%! why = rayeval_blockers (uint8 ([4 1]), scene, [0; 0; 0], [1; 1; 1], uint8 (0), int32 (1));
%! assert (size (why), [0 1 2]);
%! assert (class (why), "int32");

%!test
%! ## Bad input: too few arguments by name; the rest as rayeval says it
%! scene = rayeval_scene ([1 0 0]', 0.5);
%! cases = {
%!   {uint8([0 1]), scene, [0; 0; 0], [1; 1; 1], uint8(0)}, "rayeval_blockers:arguments", ...
%!     "^rayeval_blockers: expected 6 or 7 arguments \\(paths, scene, starts, ends, class, selection, obstacles\\); got 5\\.$"
%!   {uint8([0 1]), scene, [0; 0; 0], [1; 1; 1], uint8(0), 1}, "", "^rayeval: argument 6 \\(selection\\)"
%!   {[0 1], scene, [0; 0; 0], [1; 1; 1], uint8(0), int32(1)}, "", "^rayeval: Field paths must be either of type UInt8 or UInt16"
%!   {uint8([0 1]), scene, [0; 0; 0], [1; 1; 1], uint8(0), int32(1), [0 1 0 1 0 1]}, "", "^rayeval: argument 7 \\(obstacles\\)"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_blockers (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (isempty (cases{k, 2}) || strcmp (err.identifier, cases{k, 2}), "case %d: %s", k, err.identifier);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor
