% SPECULAR_SEARCH  The specular paths between points among axis-aligned boxes.
%
%   [faces, entry, points] = specular_search(boxes, starts, ends, order, ground, maxlength)
%
%   For each entry k (a start and an end point) the paths that reflect
%   specularly off up to ORDER faces of the boxes, and off the ground plane
%   z = z0 if there is one, and that RAYEVAL reports as not blocked when it
%   is handed the returned points and the same boxes.  RAYEVAL_SPECULAR
%   turns the results into RAYEVAL's arguments.
%
%   Arguments (all real double; every coordinate, z0 too, at most 1e150
%   in magnitude, see Coordinates)
%     boxes      N x 6, row b = [xmin xmax ymin ymax zmin zmax], finite,
%                min <= max on each axis; [] (or 0 x 6) for none
%     starts     3 x S, finite: the start (transmitter) of each entry
%     ends       3 x S, finite: the end (receiver) of each entry
%     order      scalar 1, 2 or 3: the highest number of reflections
%     ground     [] for no ground, or a finite scalar z0: the plane z = z0
%                reflects (its outer side is z > z0) and never blocks; every
%                start and end must lie above it
%     maxlength  scalar > 0, Inf allowed: longer paths are left out
%
%   Results (K paths over all entries)
%     faces      int32, order x K: faces(i, k) is the face of reflection i
%                of path k, 6*(b-1) + j for face j of box b (j = 1 ... 6:
%                x = xmin, x = xmax, y = ymin, y = ymax, z = zmin,
%                z = zmax), -1 for the ground, 0 past the path's own order
%     entry      int32, 1 x K: the entry of each path, ascending; within an
%                entry the paths come by order, then by faces(1, k),
%                faces(2, k), ... as signed numbers (the ground first)
%     points     double, 3 x order x K: points(:, i, k) is reflection point
%                i of path k, as RAYEVAL should get it; NaN past the order
%
%   Which paths count
%     For a face sequence f1 ... fm the start is mirrored in f1's plane,
%     the image in f2's, and so on (image method); the reflection points
%     come back from the end: r_m where the segment from the last image to
%     the end meets f_m's plane, r_(i-1) where the segment from image i-1
%     to r_i meets f_(i-1)'s plane.  A path counts when every r_i lies in
%     its face's closed rectangle (the ground: anywhere), both neighbours
%     of every r_i lie strictly on the face's outer side (the side its
%     outward normal points to), no segment meets a box (decided by the
%     same test as RAYEVAL's, on the returned points), and its length,
%     summed as RAYEVAL sums it, is at most maxlength.  No face follows
%     itself and the ground does not follow the ground.  Every path that
%     counts is returned: the search leaves out only sequences that
%     provably fail.
%
%   The touch step: a reflection point lies on its own box's face, and the
%   box test counts touching as meeting.  So each face point is moved off
%   its face along the outward normal only (its other two coordinates stay
%   as the image method gives them): the coordinate on the face's axis
%   becomes c + k*u outwards, for the face's bound c and k = 1, 2, 4, ...,
%   1024, the first k for which neither segment at the point meets its own
%   box.  u is the ulp (eps) of the largest magnitude among c and that
%   coordinate of the two neighbouring points.  With k = 1024 still
%   meeting, the path grazes its face and is not returned.  A moved point
%   that lands in or on another box leaves the path blocked (the face is
%   not exposed there).  Each point moves by at most 1025*u, about 2.3e-13
%   of the largest coordinate on that axis, and the length differs from the
%   image method's exact length by at most twice the sum of the moves plus
%   rounding.  Ground points are not moved.
%
%   Coordinates
%     Every box bound, start, end and z0 must be at most 1e150 in
%     magnitude.  Within that bound every image, difference and squared
%     length the search forms is finite, so every path that counts is
%     found and its points and length are finite, in every rounding mode;
%     beyond it a path's length (summed from squares, as RAYEVAL sums it)
%     could overflow although the exact one is finite, so larger
%     coordinates are refused rather than searched.
%
%   Errors
%     A wrong number of arguments, or an argument of another class, shape
%     or value, is refused with a message naming it, e.g.
%       'specular_search: argument 4 (order) must be 1, 2 or 3; got 4.'
%       'specular_search: argument 2 (starts) column 1 must have coordinates at most 1e+150 in magnitude (beyond it the length of a path could overflow); got (0, -1e+308, 1).'
%     A start or end inside or on a box, or on or below the ground:
%       'specular_search: entry 1: the start (10, 0, 1.5) lies inside or on box 1 (no channel exists).'
%       'specular_search: entry 1: the end (30, 0, 0) lies on the ground z0 = 0 (its path off the ground is not defined; raise it above z0).'
%     On the ground a point's path off the ground would coincide with the
%     direct path and could not be returned; a point above the ground has
%     it.
%
%   Example
%     boxes = [10 12 -50 50 0 20];
%     [faces, entry, points] = specular_search(boxes, [0; 0; 1.5], [4; 8; 1.5], 2, 0, Inf);
%
%   One wall (face 1: x = 10) and the ground give three paths: off the
%   ground, off the wall at (10, 5, 1.5), and off the ground, then the
%   wall: faces = [-1 1 -1; 0 0 1], entry = [1 1 1].  The wall, then the
%   ground would need a ground point behind the wall.
%
%   Module files
%     A call runs the compiled file beside this help file:
%     specular_search.mexglx in 32-bit x86 Linux hosts and
%     specular_search.dll in 32-bit x86 Windows hosts, both of the classic
%     MEX interface (mexext prints mexglx or dll there), and
%     specular_search.mex in Octave.  Any other host, a 64-bit MATLAB among
%     them, loads none of the shipped files: build the modules there with
%     build_modules, from the folder "source" of the distribution; it
%     writes specular_search.<mexext> beside this file.
%
%   See also RAYEVAL, INTERSECTS.

% This file holds the help text and the tests of the compiled module of the
% same name; the module itself is specular_search.mex (Octave),
% specular_search.mexglx, specular_search.dll, or the file build_modules
% makes.

% Classes, shapes and the order of the paths
%!test
%! [f, e, p] = specular_search ([10 12 -50 50 0 20], [0; 0; 1.5], [4; 8; 1.5], 2, 0, Inf);
%! assert (isa (f, "int32") && isa (e, "int32") && isa (p, "double"));
%! assert (f, int32 ([-1 1 -1; 0 0 1]));
%! assert (e, int32 ([1 1 1]));
%! assert (size (p), [3 2 3]);
%! assert (all (isnan (p(:, 2, 1:2))(:)));
%! % the mirror point, moved off the wall by one ulp of 10
%! assert (p(:, 1, 2), [10 - 2^-49; 5; 1.5]);
%! % the ground point is not moved
%! assert (p(3, 1, 1), 0);

% Every path found is unblocked for rayeval, with the length it sums
%!test
%! boxes = [-20 -10 -100 100 0 30; 10 20 -100 100 0 30; -5 -2 30 34 0 6];
%! s = [0 0; 0 1; 2 25]; t = [1 -3; 60 45; 1.5 1.5];
%! [f, e, p] = specular_search (boxes, s, t, 3, 0, Inf);
%! assert (numel (e) > 10);
%! assert (issorted (e));
%! for k = 1:numel (e)
%!   m = sum (f(:, k) ~= 0);
%!   scene = struct ("O", m, "positions", reshape (p(:, 1:m, k), 3, 1, m), "coefficients", ones (m, 1));
%!   [L, C] = rayeval (uint8 ([0, 1:m]), scene, s(:, e(k)), t(:, e(k)), uint8 (0), int32 (1), ...
%!                     rayeval_boxes (boxes));
%!   assert (C, 1);
%!   q = [s(:, e(k)), p(:, 1:m, k), t(:, e(k))];
%!   assert (L, sum (sqrt (sum (diff (q, 1, 2) .^ 2, 1))), 1e-9);
%! end

% The two-ray ground path and the bound on the length
%!test
%! [f, e, p] = specular_search ([], [0; 0; 30], [30; 0; 10], 1, 0, Inf);
%! assert (f, int32 (-1));
%! assert (p, [22.5; 0; 0]);
%! [f, e, p] = specular_search ([], [0; 0; 30], [30; 0; 10], 1, 0, 50);
%! assert (numel (f), 1);
%! [f, e, p] = specular_search ([], [0; 0; 30], [30; 0; 10], 1, 0, 50 - 1e-12);
%! assert (size (f), [1 0]);
%! assert (size (p), [3 1 0]);

% Refusals name the argument, the entry and the box
%!error <argument 4 \(order\) must be 1, 2 or 3; got 4\.>
%! specular_search ([], [0; 0; 1], [1; 0; 1], 4, [], Inf);
%!error <argument 6 \(maxlength\) must be . 0 \(Inf allowed\); got NaN\.>
%! specular_search ([], [0; 0; 1], [1; 0; 1], 1, [], NaN);
%!error <argument 1 \(boxes\) row 1 must be finite with min <= max on each axis>
%! specular_search ([1 0 0 1 0 1], [0; 0; 1], [1; 0; 1], 1, [], Inf);
%!error <entry 2: the end \(11, 0, 1\) lies inside or on box 1 \(no channel exists\)\.>
%! specular_search ([10 12 -50 50 0 20], [0 0; 0 0; 1 1], [4 11; 8 0; 1 1], 1, [], Inf);
%!error <entry 1: the start \(0, 0, 1\) lies below the ground z0 = 2 \(no channel exists\)\.>
%! specular_search ([], [0; 0; 1], [1; 0; 3], 1, 2, Inf);

% A start or end on the ground, and coordinates beyond 1e150, are refused,
% naming the entry, the row or column, and the bound
%!test
%! wall = [10 12 -50 50 0 20];
%! s = 7e307;
%! beyond = " at most 1e\\+150 in magnitude \\(beyond it the length of a path could overflow\\); got ";
%! onGround = " \\(its path off the ground is not defined; raise it above z0\\)\\.$";
%! cases = {
%!   {[], [0; 0; 0], [30; 0; 10], 1, 0},            ["^specular_search: entry 1: the start \\(0, 0, 0\\) lies on the ground z0 = 0" onGround]
%!   {wall, [0 0; 0 0; 3 3], [4 4; 8 8; 3 1.5], 1, 1.5}, ["^specular_search: entry 2: the end \\(4, 8, 1\\.5\\) lies on the ground z0 = 1\\.5" onGround]
%!   {[], [0; 0; 30], [30; 0; -0], 2, 0},           ["^specular_search: entry 1: the end \\(30, 0, 0\\) lies on the ground z0 = 0" onGround]
%!   {[], [0; -1e308; 1], [0; 1e308; 1], 1, 0},     ["^specular_search: argument 2 \\(starts\\) column 1 must have coordinates" beyond "\\(0, -1e\\+308, 1\\)\\.$"]
%!   {[0 1 0 1 0 1], [2; 0; 0], [2; 1; 3e150], 1, []}, ["^specular_search: argument 3 \\(ends\\) column 1 must have coordinates" beyond "\\(2, 1, 3e\\+150\\)\\.$"]
%!   {s * [1 1.1 -1 1 -1 1], s * [-0.9; 0; 0], s * [-0.9; 0.5; 0], 1, []}, ...
%!        ["^specular_search: argument 1 \\(boxes\\) row 1 must have bounds" beyond "\\[7e\\+307 7\\.7e\\+307 -7e\\+307 7e\\+307 -7e\\+307 7e\\+307\\]\\.$"]
%!   {[], [0; 0; 1], [1; 0; 1], 1, -1e151},         ["^specular_search: argument 5 \\(ground\\) must be" beyond "-1e\\+151\\.$"]
%! };
%! for k = 1:rows (cases)
%!   a = cases{k, 1};
%!   try
%!     specular_search (a{1}, a{2}, a{3}, a{4}, a{5}, Inf);
%!     ok = true;
%!   catch err
%!     ok = false;
%!     assert (! isempty (regexp (err.message, cases{k, 2}, "once")), "case %d: %s", k, err.message);
%!   end_try_catch
%!   assert (! ok, "case %d was taken", k);
%! end

% At the bound: the ground point midway between ends 2e150 apart, exactly,
% and the mirror point off a wall near the bound, with lengths rayeval
% sums to a finite value
%!test
%! B = 1e150;
%! [f, e, p] = specular_search ([], [0; -B; 1], [0; B; 1], 1, 0, Inf);
%! assert (f, int32 (-1));
%! assert (isequal (p, [0; 0; 0]));
%! s = B / 1.1;
%! box = [s B -s s -s s];
%! a = s * [-0.9; 0; 0]; b = s * [-0.9; 0.5; 0];
%! [f, e, p] = specular_search (box, a, b, 1, [], Inf);
%! assert (f, int32 (1));
%! assert (p, [s; 0.25 * s; 0], 1e-12 * s);
%! scene = struct ("O", 1, "positions", p, "coefficients", 1);
%! [L, C] = rayeval (uint8 ([0 1]), scene, a, b, uint8 (0), int32 (1), rayeval_boxes (box));
%! assert (C, 1);
%! assert (L, 2 * hypot (1.9, 0.25) * s, 1e-12 * s);
