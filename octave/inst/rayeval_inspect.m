function report = rayeval_inspect(paths, scene, starts, ends, class, selection, obstacles)
% RAYEVAL_INSPECT  Warn of scene points, starts and ends in boxes, non-finite values and repeated points.
%
%   report = rayeval_inspect(paths, scene, starts, ends, class, selection, obstacles)
%   report = rayeval_inspect(paths, scene, starts, ends, class, selection)
%
%   Takes the argument list of a RAYEVAL call and looks for what RAYEVAL
%   evaluates without a word, but which is seldom meant:
%     - a scene point that a path visits, a start or an end on or inside a
%       box.  Boxes are closed, so every segment from or to such a point
%       meets the box, and every path through it is stopped: scatterers
%       placed exactly on a facade block nearly every path.  Move them a
%       little in front of the face.
%     - a position (scene point that a path visits, start or end) or a
%       coefficient of such a point that is NaN or Inf.  A NaN coordinate
%       leaves its axis out of the box test, so a segment to it may be
%       blocked or not; its length is NaN.
%     - an admitted path that visits one point more than once (a segment of
%       length 0 when the repeat is next to it).
%   Each kind found gives one warning with its count and its first case;
%   nothing is refused that RAYEVAL takes, and nothing is evaluated.
%
%   Arguments
%     paths, scene, starts, ends, class, selection, obstacles
%                as RAYEVAL takes them (see HELP RAYEVAL).  Looked at are
%                the start and end of every selection entry, the admitted
%                rows (of class 0 or CLASS) of every page of the table, and
%                the scene points that a path visits: point p of scene
%                column v when an admitted row names it (before the row's
%                first 0) for an entry of column v, that is any admitted
%                row of an R x K table when SELECTION holds v, a row of
%                page v of an R x K x P table.  A point that no path visits
%                changes no result and is not reported: RAYEVAL_SPECULAR,
%                for one, fills the unused places of its scene columns
%                with the point (0, 0, 0) and the coefficient 0.
%
%   Result
%     report  struct with one field per kind, each a list with one row per
%             case, in the order of the numbers in it:
%       pointsInBoxes     [point, sceneColumn, box, onFace]: scene point
%                         POINT in scene column SCENECOLUMN lies on or in
%                         box BOX; ONFACE is 1 when it is on the box's
%                         surface, 0 when strictly inside
%       startsInBoxes     [entry, box, onFace]: the start of selection
%                         entry ENTRY
%       endsInBoxes       [entry, box, onFace]: its end
%       nonFinitePoints   [point, sceneColumn]: a NaN or Inf coordinate
%       nonFiniteStarts   [entry]
%       nonFiniteEnds     [entry]
%       nonFiniteCoefficients  [point, sceneColumn]
%       repeatedPoints    [row, page, point]: table row ROW of page PAGE (1
%                         for an R x K table) visits scene point POINT more
%                         than once
%       counts            struct with the number of rows of each list
%     All lists are double; an empty one is 0 x its number of columns.
%
%   Warnings (identifiers)
%     rayeval_inspect:pointInBox, rayeval_inspect:startInBox,
%     rayeval_inspect:endInBox, rayeval_inspect:nonFinite,
%     rayeval_inspect:repeatedPoint.  Turn one off with
%     warning('off', 'rayeval_inspect:pointInBox'), all with the REPORT
%     still filled in.
%
%   Errors
%     Fewer than six arguments are rejected with
%       'rayeval_inspect: expected 6 or 7 arguments (paths, scene, starts, ends, class, selection, obstacles); got 2.'
%     Every argument is tested by RAYEVAL (called on none of the rows, so
%     nothing is evaluated), whose message then comes as it gives it, for
%     example
%       'rayeval: argument 6 (selection) must be int32; got double of size 1x1.'
%
%   Example
%     scene = rayeval_scene([2 1 0; 4 1.5 0; 6 1 0]', [0.5; 0.5; 0.5]);
%     boxes = rayeval_boxes([3 5 1.5 3 0 5]);
%     paths = uint8([0 1 0; 0 2 0; 0 1 1]);
%     report = rayeval_inspect(paths, scene, [0; 0; 1], [8; 0; 1], uint8(0), int32(1), boxes);
%     report.pointsInBoxes
%     report.repeatedPoints
%
%   It warns twice: point 2 lies on the face y = 1.5 of box 1
%   (pointsInBoxes = [2 1 1 1]), and path 3 visits point 1 twice
%   (repeatedPoints = [3 1 1]).
%
%   See also RAYEVAL, RAYEVAL_BLOCKERS, RAYEVAL_PLOT, RAYEVAL_SCENE, RAYEVAL_BOXES.

if nargin < 7
    obstacles = rayeval_no_obstacles('rayeval_inspect', nargin);
end
% RAYEVAL tests every argument; on a table without rows it evaluates
% nothing.  A table of one page stays one of two dimensions.
noRows = paths([], :, :);
rayeval(noRows, scene, starts, ends, class, selection, obstacles);

sc = scene(1);
O = size(sc.coefficients, 1);
V = size(sc.coefficients, 2);
S = numel(selection);
positions = reshape(sc.positions(1:3 * V * O), 3, V * O);   % column v + V * (p - 1)
visited = visitedPoints(paths, class, selection, O, V);       % V x O, as the columns
starts = reshape(starts(1:3 * S), 3, S);
ends = reshape(ends(1:3 * S), 3, S);
N = fix(obstacles(1).O(1));
[lo, hi] = rayeval_box_bounds(obstacles(1), N);

report = struct();
looked = reshape(find(visited), 1, []);
[onPoint, onBox, onFace] = inBoxes(positions(:, looked), lo, hi);
[v, p] = ind2sub([V O], reshape(looked(onPoint), [], 1));
report.pointsInBoxes = sortrows([column(p), column(v), onBox, onFace], [1 2 3]);
[onEntry, onBox, onFace] = inBoxes(starts, lo, hi);
report.startsInBoxes = [onEntry, onBox, onFace];
[onEntry, onBox, onFace] = inBoxes(ends, lo, hi);
report.endsInBoxes = [onEntry, onBox, onFace];

[v, p] = ind2sub([V O], find(any(~isfinite(positions), 1) & reshape(visited, 1, [])));
report.nonFinitePoints = sortrows([column(p), column(v)]);
report.nonFiniteStarts = column(find(any(~isfinite(starts), 1)));
report.nonFiniteEnds = column(find(any(~isfinite(ends), 1)));
[p, v] = find(~isfinite(sc.coefficients) & visited.');
report.nonFiniteCoefficients = sortrows([column(p), column(v)]);
report.repeatedPoints = repeatedPoints(paths, class);

report.counts = struct('pointsInBoxes', size(report.pointsInBoxes, 1), ...
                       'startsInBoxes', size(report.startsInBoxes, 1), ...
                       'endsInBoxes', size(report.endsInBoxes, 1), ...
                       'nonFinitePoints', size(report.nonFinitePoints, 1), ...
                       'nonFiniteStarts', numel(report.nonFiniteStarts), ...
                       'nonFiniteEnds', numel(report.nonFiniteEnds), ...
                       'nonFiniteCoefficients', size(report.nonFiniteCoefficients, 1), ...
                       'repeatedPoints', size(report.repeatedPoints, 1));
warnAll(report);
end

function x = column(x)
% Any list as a column (an empty one as 0 x 1).
x = reshape(x, [], 1);
end

function [point, box, onFace] = inBoxes(points, lo, hi)
% Every pair (point, box) with the point in the closed box, as columns,
% ordered by point, then box.  The x test runs over all pairs, a block of
% points at a time; y and z only over the pairs that pass it.
point = zeros(0, 1);
box = zeros(0, 1);
onFace = zeros(0, 1);
P = size(points, 2);
N = size(lo, 2);
if P == 0 || N == 0
    return;
end
block = max(1, floor(4194304 / N));
for first = 1:block:P
    cols = first:min(P, first + block - 1);
    x = points(1, cols).';
    [i, b] = find(bsxfun(@ge, x, lo(1, :)) & bsxfun(@le, x, hi(1, :)));
    i = reshape(i, [], 1);
    b = reshape(b, [], 1);
    c = cols(i).';
    keep = points(2, c).' >= lo(2, b).' & points(2, c).' <= hi(2, b).' & ...
           points(3, c).' >= lo(3, b).' & points(3, c).' <= hi(3, b).';
    c = reshape(c(keep), [], 1);
    b = reshape(b(keep), [], 1);
    face = any(points(:, c) == lo(:, b) | points(:, c) == hi(:, b), 1).';
    point = [point; c]; %#ok<AGROW>
    box = [box; b]; %#ok<AGROW>
    onFace = [onFace; double(face)]; %#ok<AGROW>
end
order = sortrows([point, box, onFace], [1 2]);
point = order(:, 1);
box = order(:, 2);
onFace = order(:, 3);
end

function visited = visitedPoints(paths, class, selection, O, V)
% V x O: true where an admitted row names point p (before its first 0) for
% an entry of scene column v.  Numbers above O cannot come from a call
% that RAYEVAL evaluates; they are passed over here.
visited = false(V, O);
requested = classValue(class);
columns = unique(double(reshape(selection, 1, [])));
if ndims(paths) == 3
    for v = columns
        p = admittedPoints(double(paths(:, :, v)), requested);
        visited(v, p(p <= O)) = true;
    end
else
    p = admittedPoints(double(paths(:, :, 1)), requested);
    visited(columns, p(p <= O)) = true;
end
end

function p = admittedPoints(t, requested)
% The distinct point numbers that the admitted rows of one page name.
admitted = (t(:, 1) == 0 | t(:, 1) == requested) & t(:, 2) ~= 0;
pts = t(admitted, 2:end);
pts(cumsum(pts == 0, 2) > 0) = 0;
p = unique(pts(pts > 0));
p = reshape(p, 1, []);
end

function requested = classValue(class)
if isa(class, 'uint8')
    requested = double(class(1));
else
    requested = double(class);
end
end

function list = repeatedPoints(paths, class)
% [row, page, point] for every admitted row that names a point twice, its
% lowest such point; the points of a row end at its first 0.
requested = classValue(class);
R = size(paths, 1);
K = size(paths, 2);
P = 1;
if ndims(paths) == 3
    P = size(paths, 3);
else
    paths = paths(:, :, 1);
end
list = zeros(0, 3);
for g = 1:P
    t = double(paths(:, :, g));
    admitted = (t(:, 1) == 0 | t(:, 1) == requested) & t(:, 2) ~= 0;
    pts = t(admitted, 2:K);
    pts(cumsum(pts == 0, 2) > 0) = 0;
    % Sorted along each row, a repeat is two equal neighbours (not zeros).
    sorted = sort(pts, 2);
    twice = sorted(:, 1:end - 1) == sorted(:, 2:end) & sorted(:, 2:end) ~= 0;
    rows = find(any(twice, 2));
    if isempty(rows)
        continue;
    end
    point = zeros(numel(rows), 1);
    for t2 = 1:numel(rows)
        point(t2) = sorted(rows(t2), find(twice(rows(t2), :), 1));
    end
    tableRows = find(admitted);
    list = [list; tableRows(rows), repmat(g, numel(rows), 1), point]; %#ok<AGROW>
end
end

function warnAll(report)
% One warning per kind that was found: its count and its first case.
c = report.counts;
if c.pointsInBoxes > 0
    first = report.pointsInBoxes(1, :);
    warning('rayeval_inspect:pointInBox', ...
            ['rayeval_inspect: %d scene point positions lie on or inside a box (%d of them on a face), ' ...
             'in %d scene columns; every segment from or to such a point meets the box, so every path ' ...
             'through it is stopped.  First: point %d in scene column %d, %s box %d.'], ...
            c.pointsInBoxes, sum(report.pointsInBoxes(:, 4)), ...
            numel(unique(report.pointsInBoxes(:, 2))), first(1), first(2), where(first(4)), first(3));
end
if c.startsInBoxes > 0
    first = report.startsInBoxes(1, :);
    warning('rayeval_inspect:startInBox', ...
            ['rayeval_inspect: %d starts lie on or inside a box; every path of such an entry is ' ...
             'stopped on its first segment.  First: the start of entry %d, %s box %d.'], ...
            c.startsInBoxes, first(1), where(first(3)), first(2));
end
if c.endsInBoxes > 0
    first = report.endsInBoxes(1, :);
    warning('rayeval_inspect:endInBox', ...
            ['rayeval_inspect: %d ends lie on or inside a box; every path of such an entry is ' ...
             'stopped on its last segment.  First: the end of entry %d, %s box %d.'], ...
            c.endsInBoxes, first(1), where(first(3)), first(2));
end
nonFinite = c.nonFinitePoints + c.nonFiniteStarts + c.nonFiniteEnds + c.nonFiniteCoefficients;
if nonFinite > 0
    if c.nonFiniteStarts > 0
        firstText = sprintf('the start of entry %d', report.nonFiniteStarts(1));
    elseif c.nonFiniteEnds > 0
        firstText = sprintf('the end of entry %d', report.nonFiniteEnds(1));
    elseif c.nonFinitePoints > 0
        firstText = sprintf('point %d in scene column %d', report.nonFinitePoints(1, :));
    else
        firstText = sprintf('the coefficient of point %d in scene column %d', ...
                            report.nonFiniteCoefficients(1, :));
    end
    warning('rayeval_inspect:nonFinite', ...
            ['rayeval_inspect: NaN or Inf in %d starts, %d ends, %d scene point positions and %d ' ...
             'coefficients; a NaN coordinate leaves its axis out of the box test, and the lengths ' ...
             'and coefficients of the paths it touches are not numbers.  First: %s.'], ...
            c.nonFiniteStarts, c.nonFiniteEnds, c.nonFinitePoints, c.nonFiniteCoefficients, firstText);
end
if c.repeatedPoints > 0
    first = report.repeatedPoints(1, :);
    warning('rayeval_inspect:repeatedPoint', ...
            ['rayeval_inspect: %d admitted paths visit a scene point more than once.  ' ...
             'First: row %d of page %d visits point %d twice or more.'], ...
            c.repeatedPoints, first(1), first(2), first(3));
end
end

function text = where(onFace)
if onFace
    text = 'on a face of';
else
    text = 'inside';
end
end

%!function [ids, texts] = warnings_of (args)
%!  ## The identifiers and texts of the warnings of one call, kind by kind
%!  kinds = {"pointInBox", "startInBox", "endInBox", "nonFinite", "repeatedPoint"};
%!  state = warning ();
%!  ids = {};
%!  texts = {};
%!  for k = 1:numel (kinds)
%!    warning ("off", "all");
%!    warning ("on", ["rayeval_inspect:" kinds{k}]);
%!    lastwarn ("");
%!    evalc ("rayeval_inspect (args{:});");
%!    [msg, id] = lastwarn ();
%!    if (! isempty (id))
%!      ids{end + 1} = id;
%!      texts{end + 1} = msg;
%!    endif
%!  endfor
%!  warning (state);
%!endfunction

%!test
%! ## The help example
%! scene = rayeval_scene ([2 1 0; 4 1.5 0; 6 1 0]', [0.5; 0.5; 0.5]);
%! boxes = rayeval_boxes ([3 5 1.5 3 0 5]);
%! paths = uint8 ([0 1 0; 0 2 0; 0 1 1]);
%! args = {paths, scene, [0; 0; 1], [8; 0; 1], uint8(0), int32(1), boxes};
%! state = warning ("off", "all");
%! report = rayeval_inspect (args{:});
%! warning (state);
%! assert (report.pointsInBoxes, [2 1 1 1]);
%! assert (report.repeatedPoints, [3 1 1]);
%! [ids, texts] = warnings_of (args);
%! assert (ids, {"rayeval_inspect:pointInBox", "rayeval_inspect:repeatedPoint"});
%! assert (texts{1}, ["rayeval_inspect: 1 scene point positions lie on or inside a box (1 of them on a face), " ...
%!                    "in 1 scene columns; every segment from or to such a point meets the box, so every path " ...
%!                    "through it is stopped.  First: point 2 in scene column 1, on a face of box 1."]);
%! assert (texts{2}, ["rayeval_inspect: 1 admitted paths visit a scene point more than once.  " ...
%!                    "First: row 3 of page 1 visits point 1 twice or more."]);

%!test
%! ## On or in a box exactly where the kernel says a segment of length 0
%! ## at the point meets the box: faces, edges, corners, one step outside,
%! ## flat boxes, bounds without end or the other way round
%! B = [0 1 0 1 0 1; 2 2 0 1 0 1; 3 4 -Inf Inf 0 1; 6 5 1 0 1 0];
%! grid = [-0.5 0 0.5 1 1.5 2 2.5 3 3.5 4 4.5 5 5.5 6 6.5];
%! [x, y, z] = ndgrid (grid, [-1 0 0.5 1 1 + eps], [0 0.5 1 -eps]);
%! pts = [x(:) y(:) z(:)]';
%! pts(:, end + 1) = [1 + eps(1); 0.5; 0.5];
%! pts(:, end + 1) = [0.5; 0.5; 1 - eps(1) / 2];
%! O = columns (pts);
%! scene = struct ("O", O, "positions", reshape (pts, 3, 1, O), "coefficients", ones (O, 1));
%! visitAll = uint16 ([zeros(O, 1), (1:O)']);
%! state = warning ("off", "all");
%! report = rayeval_inspect (visitAll, scene, pts, pts, uint8 (0), int32 (ones (1, O)), rayeval_boxes (B));
%! warning (state);
%! want = zeros (0, 3);
%! for p = 1:O
%!   for b = 1:rows (B)
%!     if (intersects (pts(:, p), pts(:, p), B(b, 1:2), B(b, 3:4), B(b, 5:6)))
%!       inside = all (pts(:, p)' > min (B(b, [1 3 5]), B(b, [2 4 6])) & pts(:, p)' < max (B(b, [1 3 5]), B(b, [2 4 6])));
%!       want(end + 1, :) = [p b ! inside];
%!     endif
%!   endfor
%! endfor
%! assert (rows (want) > 50 && any (want(:, 3) == 0) && any (want(:, 3) == 1));
%! assert (report.pointsInBoxes, [want(:, 1), ones(rows (want), 1), want(:, 2:3)]);
%! assert (report.startsInBoxes, want);
%! assert (report.endsInBoxes, want);
%! assert (report.counts.pointsInBoxes, rows (want));

%!test
%! ## The facade case: scatterers exactly on the faces of two buildings
%! ## stop every path through them; 10 cm in front of the face none is
%! ## reported and the paths get through
%! B = [0 40 10 25 0 20; 0 40 -25 -10 0 20];
%! xs = 2:4:38;
%! on = [xs xs; repmat(10, 1, 10) repmat(-10, 1, 10); repmat(3, 1, 20)];
%! front = on - [zeros(1, 20); 0.1 * sign(on(2, :)); zeros(1, 20)];
%! O = 40;
%! scene = rayeval_scene ([on front], 0.5 * ones (O, 1));
%! paths = uint8 ([zeros(O, 1), (1:O)']);
%! args = {paths, scene, [0; 0; 1.5], [40; 0; 1.5], uint8(0), int32(1), rayeval_boxes(B)};
%! state = warning ("off", "all");
%! report = rayeval_inspect (args{:});
%! warning (state);
%! assert (report.pointsInBoxes, [(1:20)', ones(20, 1), [ones(10, 1); 2 * ones(10, 1)], ones(20, 1)]);
%! [L, C] = rayeval (args{:});
%! assert (all (C(1:20) == 0) && all (C(21:40) != 0));

%!test
%! ## Only the points that a path visits: rayeval_specular fills the unused
%! ## place of scene column 2 with (0, 0, 0) and the coefficient 0, on the
%! ## face z = 0 of box 1; no path visits it, and nothing is reported until
%! ## one does
%! B = [-5 5 -5 5 0 20; 30 32 -50 50 0 20];
%! st = [10 10; 0 0; 1.5 1.5];
%! en = [20 8; 10 -30; 1.5 1.5];
%! [paths, scene, info] = rayeval_specular (B, st, en, "order", 1, "ground", 0);
%! assert (size (paths), [3 2 2]);
%! assert (isequal (paths(:, 2, 2), uint8 ([1; 2; 0])));
%! assert (isequal (scene.positions(:, 2, 3), [0; 0; 0]) && scene.coefficients(3, 2) == 0);
%! args = {paths, scene, st, en, uint8(0), int32(1:2), info.obstacles};
%! assert (isempty (warnings_of (args)));
%! report = rayeval_inspect (args{:});
%! assert (isequal (size (report.pointsInBoxes), [0 4]));
%! args{1}(3, 2, 2) = 3;
%! assert (warnings_of (args), {"rayeval_inspect:pointInBox"});
%! state = warning ("off", "all");
%! report = rayeval_inspect (args{:});
%! warning (state);
%! assert (report.pointsInBoxes, [3 2 1 1]);

%!test
%! ## Which points a path visits: those an admitted row names before its
%! ## first 0, for an entry of their scene column (any row of an R x K
%! ## table, page v of an R x K x P one).  Every point lies on the face
%! ## z = 1 of the box and has a NaN coefficient; in a second scene every
%! ## position is NaN.  Each case lists the visited [point, column].
%! box = rayeval_boxes ([0 1 0 1 0 1]);
%! onBox = struct ("O", 3, "positions", repmat ([0.5; 0.5; 1], [1 2 3]), "coefficients", NaN (3, 2));
%! noWhere = struct ("O", 3, "positions", NaN (3, 2, 3), "coefficients", ones (3, 2));
%! pages = zeros (2, 2, 2, "uint8");
%! pages(:, :, 1) = [0 1; 0 0];
%! pages(:, :, 2) = [0 3; 0 2];
%! cases = {
%!   ## paths, class, selection, visited
%!   uint8([0 1 0; 0 2 0]), 0, 1, [1 1; 2 1]
%!   uint8([0 1 0; 0 2 0]), 0, [2 2], [1 2; 2 2]
%!   uint8([0 1 0; 0 2 0]), 0, [1 2], [1 1; 1 2; 2 1; 2 2]
%!   uint8([0 1 0; 5 3 0]), 0, 1, [1 1]                  # row 2 of another class
%!   uint8([0 1 0; 5 3 0]), 5, 1, [1 1; 3 1]
%!   uint8([0 1 0 3]), 0, 1, [1 1]                       # after the first 0
%!   uint8([0 0 3; 0 2 2]), 0, 1, [2 1]                  # no first point: not admitted
%!   pages, 0, 2, [2 2; 3 2]
%!   pages, 0, [1 2], [1 1; 2 2; 3 2]
%! };
%! state = warning ("off", "all");
%! for t = 1:rows (cases)
%!   [paths, c, sel, want] = cases{t, :};
%!   S = numel (sel);
%!   common = {zeros(3, S), 2 * ones(3, S), uint8(c), int32(sel), box};
%!   report = rayeval_inspect (paths, onBox, common{:});
%!   assert (isequal (report.pointsInBoxes, [want, ones(rows (want), 2)]), "case %d", t);
%!   assert (isequal (report.nonFiniteCoefficients, want), "case %d", t);
%!   report = rayeval_inspect (paths, noWhere, common{:});
%!   assert (isequal (report.nonFinitePoints, want), "case %d", t);
%! endfor
%! warning (state);

%!test
%! ## Non-finite positions and coefficients, in a scene built by hand:
%! ## reported and warned of, never refused
%! pos = zeros (3, 2, 3);
%! pos(:, :, 1) = [1 2; 1 1; 0 0];
%! pos(:, :, 2) = [3 NaN; 1 1; 0 0];
%! pos(:, :, 3) = [5 5; 1 Inf; 0 0];
%! scene = struct ("O", 3, "positions", pos, "coefficients", [1 1; NaN 1; 1 1i * Inf]);
%! st = [0 NaN 0; 0 0 0; 0 0 0];
%! en = [9 9 9; 0 0 0; 0 0 -Inf];
%! args = {uint8([0 1 2 3]), scene, st, en, uint8(0), int32([1 2 2])};
%! state = warning ("off", "all");
%! report = rayeval_inspect (args{:});
%! warning (state);
%! assert (report.nonFinitePoints, [2 2; 3 2]);
%! assert (report.nonFiniteStarts, 2);
%! assert (report.nonFiniteEnds, 3);
%! assert (report.nonFiniteCoefficients, [2 1; 3 2]);
%! [ids, texts] = warnings_of (args);
%! assert (ids, {"rayeval_inspect:nonFinite"});
%! assert (texts{1}, ["rayeval_inspect: NaN or Inf in 1 starts, 1 ends, 2 scene point positions and 2 " ...
%!                    "coefficients; a NaN coordinate leaves its axis out of the box test, and the lengths " ...
%!                    "and coefficients of the paths it touches are not numbers.  First: the start of entry 2."]);
%! ## rayeval itself takes the same arguments
%! [L, C] = rayeval (args{:});
%! assert (size (L), [1 3]);

%!test
%! ## Repeated points: admitted rows only, up to the first 0, every page
%! t = zeros (4, 5, 2, "uint16");
%! t(:, :, 1) = [0 1 2 1 0; 3 2 2 0 0; 5 1 1 0 0; 0 3 0 3 3];
%! t(:, :, 2) = [0 0 1 1 0; 3 4 2 3 4; 0 4 3 0 0; 0 2 3 2 3];
%! scene = rayeval_scene (rand (3, 2, 4), ones (4, 2));
%! args = {t, scene, zeros(3, 1), ones(3, 1), uint8(3), int32(2)};
%! state = warning ("off", "all");
%! report = rayeval_inspect (args{:});
%! warning (state);
%! assert (report.repeatedPoints, [1 1 1; 2 1 2; 2 2 4; 4 2 2]);
%! ## a two-dimensional table is its page 1
%! state = warning ("off", "all");
%! report = rayeval_inspect (t(:, :, 1), scene, zeros (3, 1), ones (3, 1), uint8 (0), int32 (1));
%! warning (state);
%! assert (report.repeatedPoints, [1 1 1]);

%!test
%! ## A clean scene gives no warning and empty lists of their widths
%! scene = rayeval_scene ([1 1 0; 2 2 0]', [0.5; 0.5]);
%! args = {uint8([0 1 2]), scene, [0; 0; 0], [3; 0; 0], uint8(0), int32(1), rayeval_boxes([5 6 5 6 5 6])};
%! assert (isempty (warnings_of (args)));
%! lastwarn ("");
%! report = rayeval_inspect (args{:});
%! assert (isempty (lastwarn ()));
%! widths = struct ("pointsInBoxes", 4, "startsInBoxes", 3, "endsInBoxes", 3, "nonFinitePoints", 2, ...
%!                  "nonFiniteStarts", 1, "nonFiniteEnds", 1, "nonFiniteCoefficients", 2, "repeatedPoints", 3);
%! for f = fieldnames (widths)'
%!   assert (isequal (size (report.(f{1})), [0 widths.(f{1})]), f{1});
%!   assert (report.counts.(f{1}), 0);
%! endfor
%! ## and without boxes nothing lies in one
%! report = rayeval_inspect (args{1:6});
%! assert (report.counts.pointsInBoxes, 0);

%!test
%! ## Bad input: too few arguments by name; the rest as rayeval says it
%! scene = rayeval_scene ([1 0 0]', 0.5);
%! cases = {
%!   {uint8([0 1]), scene}, "rayeval_inspect:arguments", ...
%!     "^rayeval_inspect: expected 6 or 7 arguments \\(paths, scene, starts, ends, class, selection, obstacles\\); got 2\\.$"
%!   {uint8([0 1]), scene, [0; 0; 0], [1; 1; 1], uint8(0), 1}, "", "^rayeval: argument 6 \\(selection\\) must be int32"
%!   {uint8([0 1]), scene, [0; 0], [1; 1; 1], uint8(0), int32(1)}, "", "^rayeval: argument 3 \\(starts\\)"
%!   {uint8([0 1]), struct("O", 1), [0; 0; 0], [1; 1; 1], uint8(0), int32(1)}, "", "^rayeval: argument 2 \\(scene\\)"
%!   {uint8([0 1]), scene, [0; 0; 0], [1; 1; 1], uint8(0), int32(2)}, "", "^rayeval: argument 6 \\(selection\\)"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_inspect (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (isempty (cases{k, 2}) || strcmp (err.identifier, cases{k, 2}), "case %d: %s", k, err.identifier);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor
