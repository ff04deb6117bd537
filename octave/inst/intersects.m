% INTERSECTS  Does a straight segment meet an axis-aligned box?
%
%   hit = intersects(p, q, xInterval, yInterval, zInterval)
%
%   Arguments
%     p          real double, at least 3 values: p(1:3) is the start point of
%                the segment (a 3 x 1 and a 1 x 3 point give the same answer)
%     q          real double, at least 3 values: q(1:3) is the end point
%     xInterval  real double, at least 2 values: xInterval(1:2) bound the box
%                on the x axis, in either order; equal bounds give a box of
%                zero thickness
%     yInterval  real double, at least 2 values: the bounds on the y axis
%     zInterval  real double, at least 2 values: the bounds on the z axis
%     Further values and further arguments are not read.
%
%   Result
%     hit        logical, 1 x 1: true when the segment meets the closed box.
%                Contact counts: a segment that starts or ends on a face, or
%                only grazes an edge or a corner while it crosses, meets the
%                box.  A segment that does not move on an axis is taken as
%                moving an infinitesimal step towards larger values on it:
%                lying in the plane of the smaller bound it meets the box
%                where it crosses the face; lying in the plane of the larger
%                bound it meets the box only when its start point lies in
%                the box's intervals on the other two axes.  So
%                intersects([-2 1 1], [2 1 1], [-1 1], [-1 1], [-1 1]) is
%                false, and the same segment at y = z = -1 is true.  A NaN
%                coordinate leaves the decision to the other axes.
%
%   Errors
%     Fewer than five arguments, an argument that is not a real double
%     array, a point with fewer than three values or an interval with fewer
%     than two values are rejected with a message naming the argument, e.g.
%       'intersects: expected 5 arguments (p, q, xInterval, yInterval, zInterval); got 4.'
%
%   Example
%     hit = intersects([0 0 0], [2 0 0], [1 3], [-1 1], [-1 1])
%     miss = intersects([0 2 0], [2 2 0], [1 3], [-1 1], [-1 1])
%
%   The first segment enters the box at x = 1 (hit = true); the second runs
%   beside it at y = 2 (miss = false).
%
%   Module files
%     A call runs the compiled file beside this help file:
%     intersects.mexglx in 32-bit x86 Linux hosts and intersects.dll in
%     32-bit x86 Windows hosts, both of the classic MEX interface (mexext
%     prints mexglx or dll there), and intersects.mex in Octave.  Any other
%     host, a 64-bit MATLAB among them, loads none of the shipped files:
%     build the modules there with build_modules, from the folder "source"
%     of the distribution; it writes intersects.<mexext> beside this file.
%
%   See also RAYEVAL.

% This file holds the help text and the tests of the compiled module of the
% same name; the module itself is intersects.mex (Octave),
% intersects.mexglx, intersects.dll, or the file build_modules makes.

% Result class and shape
%!test
%! hit = intersects ([0 0 0], [2 0 0], [1 3], [-1 1], [-1 1]);
%! assert (islogical (hit));
%! assert (size (hit), [1 1]);
%! assert (hit, true);

% Crossing, missing, reversed intervals
%!test
%! assert (intersects ([0 0 0], [2 0 0], [3 1], [1 -1], [1 -1]), true);
%! assert (intersects ([0 2 0], [2 2 0], [1 3], [-1 1], [-1 1]), false);
%! assert (intersects ([0 0 0], [0.99 0 0], [1 3], [-1 1], [-1 1]), false);
%! ## column and row points, longer arrays: only the first values count
%! assert (intersects ([0; 0; 0], [2; 0; 0], [1; 3], [-1; 1], [-1; 1]), true);
%! assert (intersects ([0 0 0 9], [2 0 0 9], [1 3 9], [-1 1 9], [-1 1 9]), true);
%! assert (intersects ([0 0 0], [2 0 0], [1 3], [-1 1], [-1 1], "ignored"), true);

% Contact counts
%!test
%! ## the segment ends exactly on a face
%! assert (intersects ([0 0.5 0.5], [1 0.5 0.5], [1 2], [0 1], [0 1]), true);
%! ## the segment starts exactly on a face and leaves the box
%! assert (intersects ([1 0.5 0.5], [0 0.5 0.5], [1 2], [0 1], [0 1]), true);
%! ## running along an edge, and touching a corner
%! assert (intersects ([0 0 0], [2 0 0], [0.5 1.5], [0 1], [0 1]), true);
%! assert (intersects ([0 2 0], [2 0 0], [1 2], [1 2], [0 1]), true);

% Segments parallel to an axis
%!test
%! ## outside the slab on y, however close: no contact
%! assert (intersects ([0 1 + 2 * eps 0], [2 1 + 2 * eps 0], [1 3], [-1 1], [-1 1]), false);
%! ## strictly inside the slab: the other axes decide
%! assert (intersects ([0 0.5 0], [2 0.5 0], [1 3], [-1 1], [-1 1]), true);
%! assert (intersects ([0 0.5 5], [2 0.5 5], [1 3], [-1 1], [-1 1]), false);
%! ## in the plane of the lower z bound it meets the unit box, in the plane
%! ## of the upper z bound it does not (its start lies outside the x slab)
%! assert (intersects ([-1 0.5 0], [2 0.5 0], [0 1], [0 1], [0 1]), true);
%! assert (intersects ([-1 0.5 1], [2 0.5 1], [0 1], [0 1], [0 1]), false);

% Degenerate segments and boxes
%!test
%! ## a zero-length segment meets the box when its point lies in it or on it
%! assert (intersects ([0.5 0.5 0.5], [0.5 0.5 0.5], [0 1], [0 1], [0 1]), true);
%! assert (intersects ([0 0 0], [0 0 0], [0 1], [0 1], [0 1]), true);
%! assert (intersects ([2 0.5 0.5], [2 0.5 0.5], [0 1], [0 1], [0 1]), false);
%! ## a box of zero thickness is met where the segment crosses its plane
%! assert (intersects ([0 0.5 0.5], [2 0.5 0.5], [1 1], [0 1], [0 1]), true);
%! assert (intersects ([0 1.5 0.5], [2 1.5 0.5], [1 1], [0 1], [0 1]), false);

% NaN coordinates
%!test
%! ## a NaN on one axis leaves the decision to the other two
%! assert (intersects ([0.5 0.5 NaN], [0.5 0.5 NaN], [0 1], [0 1], [0 1]), true);
%! assert (intersects ([5 0.5 NaN], [5 0.5 NaN], [0 1], [0 1], [0 1]), false);
%! ## NaN on every axis: nothing rules the box out
%! assert (intersects ([NaN NaN NaN], [NaN NaN NaN], [0 1], [0 1], [0 1]), true);

% Missing arguments are refused
%!error <expected 5 arguments \(p, q, xInterval, yInterval, zInterval\); got 4\.>
%! intersects ([0 0 0], [2 0 0], [1 3], [-1 1]);
%!error <argument 1 \(p\) must be a real double array of at least 3 values>
%! intersects ([0 0], [2 0 0], [1 3], [-1 1], [-1 1]);

% In the plane of a face, without moving on that axis: the smaller bound's
% plane is crossed, the larger bound's only met from a start inside.
%!assert (intersects ([-2 1 1], [2 1 1], [-1 1], [-1 1], [-1 1]), false)
%!assert (intersects ([-2 -1 -1], [2 -1 -1], [-1 1], [-1 1], [-1 1]), true)
%!assert (intersects ([0 1 1], [2 1 1], [-1 1], [-1 1], [-1 1]), true)

% Ends more than the double range apart on an axis
%!assert (intersects ([-1.5e308 -0.5e308 0], [1.5e308 0.5e308 0], [0 1], [0 1], [0 1]), true)
%!assert (intersects ([-1.5e308 -1e308 0], [1.5e308 1e308 0], [1e307 2e307], [1 2], [-1 1]), false)
