function [lengths, coefficients] = rayeval_los(starts, ends, obstacles)
% RAYEVAL_LOS  The line of sight (start straight to end) of every selection entry.
%
%   [lengths, coefficients] = rayeval_los(starts, ends)
%   [lengths, coefficients] = rayeval_los(starts, ends, obstacles)
%
%   A path table cannot ask for the line of sight: a row needs a first
%   scene point (uint8([0 0]) is never admitted and gives an empty result).
%   RAYEVAL_LOS gets it from one RAYEVAL call whose scene has one point per
%   selection entry, placed at that entry's start with the coefficient 1,
%   and whose table is the one-point path uint8([0 1]) of class 0, with the
%   selection int32(1:S).  The results are exactly what RAYEVAL gives for a
%   path: the segment from the start to that point has length 0 (and 0 + d
%   is d exactly), and it is blocked only when the start lies in a box, in
%   which case the segment from the start to the end is blocked too.
%
%   Arguments
%     starts     real double, 3 x S: starts(:, k) is the start point of
%                selection entry k (a 1 x 3 point is taken for S = 1)
%     ends       real double, 3 x S: ends(:, k) is its end point
%     obstacles  optional struct of axis-aligned boxes as RAYEVAL takes it
%                (RAYEVAL_BOXES builds it), with the fields O and x, y, z
%                (3 x N); a bound may be -Inf or Inf, never NaN
%     Every coordinate must be finite.
%
%   Results
%     lengths       double, 1 x S: lengths(k) is the distance from
%                   starts(:, k) to ends(:, k), sqrt((dx^2 + dy^2) + dz^2);
%                   0 when a box meets the segment (as INTERSECTS decides
%                   it): a stopped path keeps the length walked before the
%                   blocked segment, here the zero-length first one
%     coefficients  complex double, 1 x S: 1 + 0i, or 0 + 0i when a box
%                   meets the segment.  Octave hands back a real matrix
%                   when every imaginary part is zero.
%
%   To put the line of sight beside the other paths, as one more row on top
%   of RAYEVAL's results (the same starts, ends and boxes, so that column k
%   of both belongs to selection entry k; the line of sight does not depend
%   on the scene column):
%     [Ll, Cl] = rayeval_los(starts, ends, boxes);
%     [L, C] = rayeval(paths, scene, starts, ends, class, selection, boxes);
%     L = [Ll; L];
%     C = [Cl; C];
%
%   Errors
%     A missing argument, STARTS or ENDS that are not full real double
%     arrays of 3 x S (or 1 x 3), that do not agree in S or hold NaN or Inf,
%     and OBSTACLES that are not a struct with the fields O, x, y and z of
%     real doubles, hold too few bounds or a NaN bound are rejected with a
%     message that names the argument, what it must be and what came, for
%     example
%       'rayeval_los: argument 2 (ends) must be 3 x S = 3 x 2 to match the starts; got 3 x 3.'
%       'rayeval_los: argument 3 (obstacles) must be a struct with the fields O, x, y and z (rayeval_boxes builds it from an N x 6 table); got double of size 1 x 6.'
%
%   Example
%     box = rayeval_boxes([1 2  -0.5 0.5  -0.5 0.5]);
%     [len, c] = rayeval_los([0 0; 0 0; 0 0], [3 3; 4 0; 0 0], box)
%
%   Entry 1 runs from (0, 0, 0) to (3, 4, 0), above the box (at x = 1 it is
%   at y = 4/3): len(1) = 5, c(1) = 1.  Entry 2 runs from (0, 0, 0) to
%   (3, 0, 0), straight through the box: len(2) = 0, c(2) = 0.
%
%   See also RAYEVAL, RAYEVAL_PATHS, RAYEVAL_ROWMAP, RAYEVAL_BOXES, INTERSECTS.

if nargin < 2
    error('rayeval_los:arguments', ...
          'rayeval_los: expected 2 or 3 arguments (starts, ends, obstacles); got %d.', nargin);
end
starts = readPoints(starts, 1, 'starts', []);
S = size(starts, 2);
ends = readPoints(ends, 2, 'ends', S);
scene = struct('O', 1, 'positions', starts, 'coefficients', ones(1, S));
if nargin < 3
    [lengths, coefficients] = rayeval(uint8([0 1]), scene, starts, ends, uint8(0), int32(1:S));
else
    checkObstacles(obstacles);
    [lengths, coefficients] = rayeval(uint8([0 1]), scene, starts, ends, uint8(0), int32(1:S), ...
                                      obstacles);
end
end

function points = readPoints(points, number, name, S)
% 3 x S points (1 x 3 for one point), finite.  With S given, the count must
% match it.
if ~isa(points, 'double') || ~isreal(points) || issparse(points)
    error(['rayeval_los:' name], ...
          'rayeval_los: argument %d (%s) must be a full real double array; got %s.', ...
          number, name, rayeval_class_text(points));
end
if isequal(size(points), [1 3])
    points = points.';
end
if ndims(points) ~= 2 || size(points, 1) ~= 3
    error(['rayeval_los:' name], ...
          'rayeval_los: argument %d (%s) must be 3 x S, one point per column (or 1 x 3 for one point); got %s.', ...
          number, name, rayeval_size_text(size(points)));
end
if ~isempty(S) && size(points, 2) ~= S
    error(['rayeval_los:' name], ...
          'rayeval_los: argument %d (%s) must be 3 x S = 3 x %d to match the starts; got %s.', ...
          number, name, S, rayeval_size_text(size(points)));
end
bad = find(~isfinite(points), 1);
if ~isempty(bad)
    [i, k] = ind2sub(size(points), bad);
    error(['rayeval_los:' name], ...
          'rayeval_los: argument %d (%s) must hold finite values; %s(%d, %d) (entry %d) is %s.', ...
          number, name, name, i, k, k, num2str(points(bad)));
end
end

function checkObstacles(obstacles)
% The boxes as RAYEVAL reads them: element 1 of a struct; O, truncated,
% counts the boxes; bounds i are x(1:2, i), y(1:2, i), z(1:2, i).
prefix = 'rayeval_los: argument 3 (obstacles)';
if ~isstruct(obstacles) || isempty(obstacles) || ...
        ~all(isfield(obstacles, {'O', 'x', 'y', 'z'}))
    error('rayeval_los:obstacles', ...
          '%s must be a struct with the fields O, x, y and z (rayeval_boxes builds it from an N x 6 table); got %s.', ...
          prefix, rayeval_described(obstacles));
end
O = obstacles(1).O;
if ~isa(O, 'double') || ~isreal(O) || isempty(O) || ~(O(1) >= 0 && O(1) < 4294967296)
    if isa(O, 'double') && isreal(O) && ~isempty(O)
        got = num2str(O(1));
    else
        got = rayeval_described(O);
    end
    error('rayeval_los:obstacles', ...
          '%s field "O" must be the number of boxes, a real double 0..4294967295; got %s.', ...
          prefix, got);
end
N = fix(O(1));
names = {'x', 'y', 'z'};
for a = 1:3
    bounds = obstacles(1).(names{a});
    if ~isa(bounds, 'double') || ~isreal(bounds)
        error('rayeval_los:obstacles', '%s field "%s" must be a real double; got %s.', ...
              prefix, names{a}, rayeval_described(bounds));
    end
    need = max(3 * N - 1, 0);
    if numel(bounds) < need
        error('rayeval_los:obstacles', ...
              '%s field "%s" must hold at least 3*N-1 = %d values for the N = %d boxes; got %d.', ...
              prefix, names{a}, need, N, numel(bounds));
    end
    if N == 0
        continue;
    end
    used = reshape([reshape(bounds(1:need), [], 1); 0], 3, N);
    bad = find(isnan(used(1:2, :)), 1);
    if ~isempty(bad)
        [bound, box] = ind2sub([2 N], bad);
        error('rayeval_los:obstacles', ...
              '%s must hold no NaN bound; box %d has %s(%d, %d) = NaN.', prefix, box, names{a}, bound, box);
    end
end
end

%!shared st, en, B, box
%! ## 240 entries: spread points (a fixed sequence, no random state), then
%! ## the cases that decide blocking at the edge: starts inside a box, on a
%! ## face, segments that graze an edge or a corner, that end on a face,
%! ## zero-length ones inside and outside the boxes
%! t = 1:200;
%! spread = @(a) 10 * (mod (a * 0.6180339887498949, 1) - 0.5);
%! st = [spread(t); spread(t + 1000); spread(t + 2000)];
%! en = [spread(t + 3000); spread(t + 4000); spread(t + 5000)];
%! B = [-1 1 -1 1 -1 1; 2 3 -4 4 0 0.5; -4 -3.5 -Inf Inf -5 5; 0.25 0.5 3 3.5 -2 -1; 4 4 -1 1 -1 1];
%! edge = [0 0 0, 3 0 0;          # inside box 1, leaving it
%!         1 0 0, 5 0 0;          # on the face x = 1 of box 1
%!         -2 1 1, 2 1 1;         # along the upper edge y = z = 1 of box 1
%!         -2 -1 -1, 2 -1 -1;     # along its lower edge y = z = -1
%!         1 1 1, 2 2 2;          # leaving from the corner of box 1
%!         -3 -3 -3, -1 -1 -1;    # ending on the corner of box 1
%!         2.5 0 2, 2.5 0 0.5;    # ending on the top face of box 2
%!         2.5 0 2, 2.5 0 0.51;   # ending just above it
%!         4 0 0, 4 0 0;          # zero length, on the flat box 5
%!         0.3 0.2 0.1, 0.3 0.2 0.1;  # zero length, inside box 1
%!         6 6 6, 6 6 6;          # zero length, in the open
%!         -3.75 100 0, -3.75 -100 0; # through the box without end in y
%!         -3.4 100 0, -3.4 -100 0;   # beside it
%!         0.5 0.5 0.5, 0.5 0.5 0.5;  # on box 1, zero length
%!         -1 -1 -1.5, 1 1 -1.5;  # below box 1
%!         0.375 3.25 -1.5, 7 7 7; # inside box 4
%!         4 -1 -1, 4 1 1;        # in the flat face of box 5
%!         4.1 -1 -1, 4.1 1 1;    # beside it
%!         5 2 0, -5 2 0;         # across the box without end in y
%!         -0.9 -0.9 -0.9, -0.9 -0.9 -0.9; # inside box 1 near a corner
%!         3 4 0.5, 3 -4 0.5;     # along the top edge of box 2
%!         -10 -10 -10, 10 10 10; # the long diagonal through box 1
%!         -10 10 -10, 10 -10 -10; # far below
%!         1e-300 0 0, 1 0 0;     # a tiny coordinate
%!         0 1e300 0, 0 -1e300 0; # a huge segment through box 1
%!         2 -4 0, 3 4 0.5;       # the diagonal of box 2
%!         -1 2 2, -1 2 2;        # zero length in the open
%!         0 0 1, 0 0 1;          # zero length on the top face of box 1
%!         0 0 1.0000001, 0 0 5;  # just above box 1
%!         7 7 7, 7.5 7 7;        # short, in the open
%!         9 -9 9, -9 9 -9;       # long, crossing the middle
%!         -3.5 0 5, -3.5 0 6;    # touches the corner of box 3 at its start
%!         -3.5 0 5.0001, -3.5 0 6; # just beyond it
%!         3 4 0.25, 3 4 0.25;    # zero length on the corner line of box 2
%!         0.25 3.5 -1, 0.5 3 -2; # the diagonal of box 4
%!         1 -1 1, 1 -1 1;        # zero length on a corner of box 1
%!         -2 0 0, 2 0 0;         # straight through box 1
%!         -2 0 0, -1 0 0;        # ending on its face
%!         -2 0 0, -1.0000000001 0 0; # ending just before it
%!         2.5 -5 0.25, 2.5 5 0.25; # through box 2 along y
%!         2.5 -5 0.75, 2.5 5 0.75]; # above it
%! st = [st, edge(:, 1:3)'];
%! en = [en, edge(:, 4:6)'];
%! box = rayeval_boxes (B);

%!test
%! ## Bit for bit: the length sqrt((dx^2 + dy^2) + dz^2) where no box meets
%! ## the segment (INTERSECTS, box by box), and 0 with the coefficient 0
%! ## where one does
%! [L, C] = rayeval_los (st, en, box);
%! S = columns (st);
%! assert (size (L), [1 S]);
%! assert (size (C), [1 S]);
%! d = en - st;
%! direct = sqrt ((d(1, :) .^ 2 + d(2, :) .^ 2) + d(3, :) .^ 2);
%! hit = false (1, S);
%! for k = 1:S
%!   for b = 1:rows (B)
%!     hit(k) = hit(k) || intersects (st(:, k), en(:, k), B(b, 1:2), B(b, 3:4), B(b, 5:6));
%!   endfor
%! endfor
%! assert (nnz (hit) > 30 && nnz (! hit) > 30);
%! ## the edge cases away from the bounds, where geometry alone decides
%! assert (hit(200 + [1 10 12 16 19 20 22 24 25 26 31 35 37 40]));
%! assert (! any (hit(200 + [8 11 13 15 18 23 27 29 30 33 39 41])));
%! expected = direct;
%! expected(hit) = 0;
%! assert (isequal (L, expected));
%! assert (isequal (C, double (! hit)));
%! assert (isreal (L));
%! ## without boxes, or with none: every distance, every coefficient 1
%! [L0, C0] = rayeval_los (st, en);
%! assert (isequal (L0, direct) && isequal (C0, ones (1, S)));
%! [L1, C1] = rayeval_los (st, en, rayeval_boxes ());
%! assert (isequal (L1, direct) && isequal (C1, ones (1, S)));

%!test
%! ## Bit for bit the module's own walk of the line of sight: the start as
%! ## a scene point with coefficient 1 among other points, in a table with
%! ## other rows and classes; one scene column per start, each shared by
%! ## two entries with different ends
%! S = columns (st);
%! other = en(:, [S 1:S - 1]);
%! [L, C] = rayeval_los ([st st], [en other], box);
%! for part = {1:80, 81:160, 161:S}
%!   k = part{1};
%!   n = numel (k);
%!   pos = zeros (3, n, 3);
%!   pos(:, :, 1) = st(:, k) + 1;
%!   pos(:, :, 2) = st(:, k);
%!   pos(:, :, 3) = en(:, k) - 1;
%!   scene = struct ("O", 3, "positions", pos, "coefficients", [0.5i * ones(1, n); ones(1, n); -0.25 * ones(1, n)]);
%!   paths = uint8 ([0 1 3; 4 2 0; 9 2 0; 0 3 0]);
%!   [Lm, Cm] = rayeval (paths, scene, [st(:, k) st(:, k)], [en(:, k) other(:, k)], uint8 (4), int32 ([1:n 1:n]), box);
%!   assert (size (Lm), [3 2 * n]);
%!   assert (isequal (Lm(2, :), L([k, S + k])) && isequal (Cm(2, :), C([k, S + k])));
%! endfor

%!test
%! ## Repeated and split calls give the same bits; one point as 1 x 3
%! [L, C] = rayeval_los (st, en, box);
%! [La, Ca] = rayeval_los (st(:, 1:100), en(:, 1:100), box);
%! [Lb, Cb] = rayeval_los (st(:, 101:end), en(:, 101:end), box);
%! assert (isequal ([La Lb], L) && isequal ([Ca Cb], C));
%! [L1, C1] = rayeval_los (st(:, 7)', en(:, 7)', box);
%! assert (isequal (L1, L(7)) && isequal (C1, C(7)));
%! [L1, C1] = rayeval_los (st(:, 7), en(:, 7)', box);
%! assert (isequal (L1, L(7)) && isequal (C1, C(7)));
%! ## no entry: 1 x 0
%! [L0, C0] = rayeval_los (zeros (3, 0), zeros (3, 0), box);
%! assert (size (L0), [1 0]);
%! assert (size (C0), [1 0]);
%! ## one result
%! assert (isequal (rayeval_los ([0 0 0], [3 4 0]), 5));

%!test
%! ## Beside the other paths: one more row on top of rayeval's results
%! scene = rayeval_scene ([1 0 0; 1 1 0; 0 1 0]', [0.5; 0.5; 2]);
%! paths = uint8 ([0 1 2 0; 0 1 2 3]);
%! b = rayeval_boxes ([0.4 0.6  1.4 1.6  -0.1 0.1]);
%! s = [0 0; 0 0; 0 0];
%! e = [0 1; 2 3; 0 0];
%! [Ll, Cl] = rayeval_los (s, e, b);
%! [L, C] = rayeval (paths, scene, s, e, uint8 (0), int32 ([1 1]), b);
%! L = [Ll; L];
%! C = [Cl; C];
%! assert (L, [2, 0; 2, 4; 4, 3 + sqrt(5)]);
%! assert (C, [1, 0; 0, 0.25; 0.5, 0.5]);

%!test
%! ## Bad input: the message names the argument, what it must be and what came
%! p = [0 1; 0 1; 0 1];
%! cases = {
%!   {p},                     "rayeval_los:arguments", "^rayeval_los: expected 2 or 3 arguments \\(starts, ends, obstacles\\); got 1\\.$"
%!   {single(p), p},          "rayeval_los:starts", "^rayeval_los: argument 1 \\(starts\\) must be a full real double array; got single\\.$"
%!   {p, p * 1i},             "rayeval_los:ends", "^rayeval_los: argument 2 \\(ends\\) must be a full real double array; got complex double\\.$"
%!   {sparse(p), p},          "rayeval_los:starts", "got sparse double\\.$"
%!   {int32(p), p},           "rayeval_los:starts", "got int32\\.$"
%!   {{p}, p},                "rayeval_los:starts", "got cell\\.$"
%!   {p(1:2, :), p},          "rayeval_los:starts", "^rayeval_los: argument 1 \\(starts\\) must be 3 x S, one point per column \\(or 1 x 3 for one point\\); got 2 x 2\\.$"
%!   {p', p},                 "rayeval_los:starts", "got 2 x 3\\.$"
%!   {zeros(3, 2, 2), p},     "rayeval_los:starts", "got 3 x 2 x 2\\.$"
%!   {p, [0 1 2 3]},          "rayeval_los:ends", "^rayeval_los: argument 2 \\(ends\\) must be 3 x S, .*; got 1 x 4\\.$"
%!   {p, [p p(:, 1)]},        "rayeval_los:ends", "^rayeval_los: argument 2 \\(ends\\) must be 3 x S = 3 x 2 to match the starts; got 3 x 3\\.$"
%!   {[0 0 0], p},            "rayeval_los:ends", "must be 3 x S = 3 x 1 to match the starts; got 3 x 2\\.$"
%!   {[p(:, 1) [0; NaN; 0]], p}, "rayeval_los:starts", "^rayeval_los: argument 1 \\(starts\\) must hold finite values; starts\\(2, 2\\) \\(entry 2\\) is NaN\\.$"
%!   {p, [p(:, 1) [0; 0; -Inf]]}, "rayeval_los:ends", "^rayeval_los: argument 2 \\(ends\\) must hold finite values; ends\\(3, 2\\) \\(entry 2\\) is -Inf\\.$"
%!   {[0 Inf 0], [0 0 0]},    "rayeval_los:starts", "starts\\(2, 1\\) \\(entry 1\\) is Inf\\.$"
%!   {p, p, [0 1 0 1 0 1]},   "rayeval_los:obstacles", "^rayeval_los: argument 3 \\(obstacles\\) must be a struct with the fields O, x, y and z \\(rayeval_boxes builds it from an N x 6 table\\); got double of size 1 x 6\\.$"
%!   {p, p, struct("O", 1, "x", [0; 1; 0])}, "rayeval_los:obstacles", "must be a struct with the fields O, x, y and z .*; got struct of size 1 x 1\\.$"
%!   {p, p, struct("O", {}, "x", {}, "y", {}, "z", {})}, "rayeval_los:obstacles", "got struct of size 0 x 0\\.$"
%!   {p, p, struct("O", -1, "x", 0, "y", 0, "z", 0)}, "rayeval_los:obstacles", "^rayeval_los: argument 3 \\(obstacles\\) field \"O\" must be the number of boxes, a real double 0\\.\\.4294967295; got -1\\.$"
%!   {p, p, struct("O", NaN, "x", 0, "y", 0, "z", 0)}, "rayeval_los:obstacles", "field \"O\" must be .*; got NaN\\.$"
%!   {p, p, struct("O", int8(1), "x", 0, "y", 0, "z", 0)}, "rayeval_los:obstacles", "field \"O\" must be .*; got int8 of size 1 x 1\\.$"
%!   {p, p, setfield(box, "y", single(box.y))}, "rayeval_los:obstacles", "^rayeval_los: argument 3 \\(obstacles\\) field \"y\" must be a real double; got single of size 3 x 5\\.$"
%!   {p, p, setfield(box, "z", box.z(1:13))}, "rayeval_los:obstacles", "^rayeval_los: argument 3 \\(obstacles\\) field \"z\" must hold at least 3\\*N-1 = 14 values for the N = 5 boxes; got 13\\.$"
%!   {p, p, setfield(box, "x", [box.x(:, 1:3) [NaN; 0; 0] box.x(:, 5)])}, "rayeval_los:obstacles", "^rayeval_los: argument 3 \\(obstacles\\) must hold no NaN bound; box 4 has x\\(1, 4\\) = NaN\\.$"
%!   {p, p, setfield(box, "z", [box.z(:, 1) [0; NaN; 0] box.z(:, 3:5)])}, "rayeval_los:obstacles", "box 2 has z\\(2, 2\\) = NaN\\.$"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_los (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (strcmp (err.identifier, cases{k, 2}), "case %d: %s %s", k, err.identifier, err.message);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor

%!test
%! ## What RAYEVAL reads of the boxes is all that is checked: O is
%! ## truncated, row 3 and the bounds past box O are not read (a NaN there
%! ## is no fault), and Inf bounds are boxes without end
%! b = rayeval_boxes ([-1 1 -1 1 -1 1; 5 6 5 6 5 6]);
%! b.O = 1.9;
%! b.x(3, 1) = NaN;
%! b.y(:, 2) = NaN;
%! [L, C] = rayeval_los ([0 5.5; 0 5.5; 0 5.5], [3 5.5; 0 5.5; 0 7], b);
%! assert (isequal (L, [0 1.5]) && isequal (C, [0 1]));
%! b = rayeval_boxes ([-Inf Inf -Inf Inf -Inf -10]);
%! [L, C] = rayeval_los ([0 0; 0 0; 0 0], [0 0; 0 0; 5 -20], b);
%! assert (isequal (L, [5 0]) && isequal (C, [1 0]));
