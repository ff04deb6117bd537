% RAYEVAL  Lengths and coefficient products of candidate propagation paths.
%
%   [lengths, coefficients] = rayeval(paths, scene, starts, ends, class, selection)
%   [lengths, coefficients] = rayeval(paths, scene, starts, ends, class, selection, obstacles)
%
%   A candidate path runs from a start point through an ordered list of scene
%   points to an end point, in straight segments.  For every admitted path and
%   every selection entry RAYEVAL returns the total length of the segments and
%   the product of the complex coefficients of the points visited.  A path one
%   of whose segments meets an obstacle box, or whose running coefficient
%   becomes zero, is stopped and gets the coefficient 0.
%
%   Arguments
%     paths      uint8 or uint16, R x K or R x K x P, K >= 2.  Each row is one
%                candidate path: column 1 holds its class, columns 2..K the
%                1-based numbers of the scene points it visits, in order; the
%                first 0 ends the path.  An R x K table serves every selection
%                entry; in an R x K x P table page v holds the paths for scene
%                column v.  A row is admitted when its class is 0 or equals
%                CLASS and its column 2 is not 0.  RAYEVAL_PATHS builds the
%                table from lists of 1-based point numbers.
%     scene      struct (RAYEVAL_SCENE builds it from positions and
%                coefficients) with the fields
%                  O             double scalar: number of scene points
%                  positions     double, 3 x V x O: positions(:, v, p) is the
%                                point p in scene column v
%                  coefficients  double, O x V, real or complex:
%                                coefficients(p, v) belongs to point p in
%                                scene column v
%     starts     double, 3 x S: starts(:, k) is the start point of selection
%                entry k.  Also accepted: a vector of exactly 3*S values
%                (x, y, z of entry 1, then of entry 2, ...), so a 1 x 3
%                point for S = 1.  Refused: S x 3 (a point per row) and
%                every other shape, which would be read across the points.
%     ends       double, 3 x S: ends(:, k) is the end point of selection
%                entry k; the same shapes as STARTS
%     class      uint8 scalar: the path class evaluated besides class 0
%                (a real numeric scalar holding a whole number 0..255 is taken
%                by its value)
%     selection  int32, 1 x S: the scene column (1..V) of each selection
%                entry, in result column order; repeats are allowed.  For an
%                R x K x P table an entry v also picks page v.  It must be a
%                row: S counts its columns, so a column int32((1:5)') is
%                refused rather than read as one entry.
%     obstacles  optional struct of axis-aligned boxes (RAYEVAL_BOXES builds
%                it from an N x 6 table) with the fields
%                  O        double scalar: number of boxes N
%                  x, y, z  double, 3 x N: rows 1 and 2 of column i bound box
%                           i on that axis, in either order (both bounds
%                           belong to the box); row 3 is not used
%                A segment that touches a box, even at a single point, is
%                blocked; so, as a rule, is a segment with a NaN or
%                infinite coordinate (see the end of Errors).
%
%   Results
%     lengths       double, M x S: lengths(i, k) is the length of the i-th
%                   admitted path for selection entry k, in the unit of the
%                   positions.  A stopped path keeps the length walked up to
%                   the blocked segment (0 when its first segment is blocked).
%     coefficients  complex double, M x S: the product of the coefficients of
%                   the points of path i under scene column selection(k);
%                   0 for a stopped path.  Octave hands back a real matrix
%                   when every imaginary part is zero.
%     M is the number of admitted rows of an R x K table.  For an R x K x P
%     table, column k ranks the admitted rows of page selection(k) and M is
%     the largest such count; rows below a page's own count stay 0.
%     RAYEVAL_ROWMAP gives the table row (and page) behind every cell.
%
%   Errors
%     'Wrong number of arguments'
%         fewer than six arguments, or more than two results requested
%     'Field paths must be either of type UInt8 or UInt16.'
%         PATHS is of another class
%     'Paths matrix has to have at least 2 columns.'
%         PATHS has fewer than two columns
%     Input the call cannot evaluate safely or would read wrongly (a SCENE
%     or OBSTACLES that is not a struct with the fields above, arrays of the
%     wrong class or too few values, a count O that is not a whole number,
%     point numbers above O, a selection that is not one row, selection
%     entries outside 1..V or beyond the pages of PATHS, STARTS or ENDS not
%     laid out as above, a CLASS outside 0..255) is rejected with a message
%     naming the argument, what it must be and what came, for example
%       'rayeval: argument 6 (selection) entry 1 must be a scene column in 1..1; got 2.'
%       'rayeval: argument 3 (starts) must be 3 x S = 3 x 5, a point per column; got double of size 5x3, a point per row: pass its transpose.'
%     NaN and Inf in positions, coefficients and points are not refused
%     (RAYEVAL_SCENE and RAYEVAL_LOS refuse them).  Without boxes they flow
%     through the arithmetic: a NaN coordinate gives a NaN length.  With
%     boxes they do not: a NaN or infinite coordinate of a segment's end
%     leaves that axis out of the segment's box test, so the segment is
%     blocked by every box it meets on the other two axes, however far
%     away along that axis the box lies (by every box when all three are
%     NaN).  The path is stopped there, and its cells read like a real
%     blockage: the length walked before that segment (0 when it is the
%     first) and the coefficient 0.  Check the points with isfinite, or
%     build the scene with RAYEVAL_SCENE, before trusting a blocked cell.
%
%   Example
%     p = [1 0 0; 1 1 0; 0 1 0]';
%     scene = rayeval_scene(p, [0.5; 0.5; 2]);
%     paths = uint8([0 1 2 0; 0 1 2 3]);
%     [len, c] = rayeval(paths, scene, [0; 0; 0], [0; 2; 0], uint8(0), int32(1))
%     box = rayeval_boxes([0.4 0.6  1.4 1.6  -0.1 0.1]);
%     [len, c] = rayeval(paths, scene, [0; 0; 0], [0; 2; 0], uint8(0), int32(1), box)
%
%   The first call gives len = [2 + sqrt(2); 4] and c = [0.25; 0.5]; in the
%   second the box (x 0.4..0.6, y 1.4..1.6, z -0.1..0.1) blocks the last
%   segment of path 1: len = [2; 4], c = [0; 0.5].
%
%   Example: the line of sight beside the paths of the table
%     [Ll, Cl] = rayeval_los([0; 0; 0], [0; 2; 0], box);
%     [L, C] = rayeval(paths, scene, [0; 0; 0], [0; 2; 0], uint8(0), int32(1), box);
%     L = [Ll; L];
%     C = [Cl; C];
%
%   A table row cannot ask for the line of sight (start straight to end):
%   uint8([0 0]) is never admitted.  RAYEVAL_LOS evaluates it with the same
%   boxes, one result column per selection entry, and it goes on top as
%   row 1: here the box is beside the straight line, so L = [2; 2; 4] and
%   C = [1; 0; 0.5].  RAYEVAL_PATHS builds the table from lists of point
%   numbers, and RAYEVAL_ROWMAP names the table row behind every result
%   cell (0 for the filler cells of an R x K x P table).
%
%   Module files
%     A call runs the compiled file beside this help file: rayeval.mexglx
%     in 32-bit x86 Linux hosts and rayeval.dll in 32-bit x86 Windows
%     hosts, both of the classic MEX interface (mexext prints mexglx or
%     dll there), and rayeval.mex in Octave.  The module reads and writes
%     complex arrays as separate real and imaginary parts (mxGetPr,
%     mxGetPi).  Any other host, a 64-bit MATLAB among them, loads none of
%     the shipped files: build the modules there with build_modules, from
%     the folder "source" of the distribution; it writes rayeval.<mexext>
%     beside this file.
%
%   See also INTERSECTS, RAYEVAL_SCENE, RAYEVAL_BOXES, RAYEVAL_PATHS,
%   RAYEVAL_LOS, RAYEVAL_ROWMAP.

% This file holds the help text and the tests of the compiled module of the
% same name; the module itself is rayeval.mex (Octave), rayeval.mexglx,
% rayeval.dll, or the file build_modules makes.

%!shared scene, s0, e0
%! scene.O = 3;
%! scene.positions = reshape ([1 0 0; 1 1 0; 0 1 0]', 3, 1, 3);
%! scene.coefficients = [0.5; 0.5; 2];
%! s0 = [0; 0; 0];
%! e0 = [0; 2; 0];

% Path walk: lengths and coefficient products
%!test
%! [len, c] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1));
%! assert (len, 2 + sqrt (2));
%! assert (real (c), 0.25);
%! assert (imag (c), 0);
%!test
%! [len, c] = rayeval (uint8 ([0 1 2 3]), scene, s0, e0, uint8 (0), int32 (1));
%! assert (len, 4);
%! assert (real (c), 0.5);
%!test
%! ## the first 0 ends the path: the 3 after it is never read
%! [len, c] = rayeval (uint8 ([0 1 0 3]), scene, s0, e0, uint8 (0), int32 (1));
%! assert (len, 1 + sqrt (5));
%! assert (real (c), 0.5);
%!test
%! ## two columns: one point, no middle segment
%! [len, c] = rayeval (uint8 ([0 1]), scene, s0, e0, uint8 (0), int32 (1));
%! assert (len, 1 + sqrt (5));
%! assert (real (c), 0.5);
%!test
%! ## several paths at once, one row each
%! [len, c] = rayeval (uint8 ([0 1 2 0; 0 1 2 3; 0 1 0 3]), scene, s0, e0, uint8 (0), int32 (1));
%! assert (len, [2 + sqrt(2); 4; 1 + sqrt(5)]);
%! assert (real (c), [0.25; 0.5; 0.5]);
%! assert (imag (c), [0; 0; 0]);

% A zero coefficient stops the path
%!test
%! s = scene;
%! s.coefficients(1) = 0;
%! [len, c] = rayeval (uint8 ([0 1 2 0]), s, s0, e0, uint8 (0), int32 (1));
%! assert (len, 1);
%! assert (c, 0);
%!test
%! s = scene;
%! s.coefficients(2) = 0;
%! [len, c] = rayeval (uint8 ([0 1 2 0]), s, s0, e0, uint8 (0), int32 (1));
%! assert (len, 2);
%! assert (c, 0);

% Complex coefficients
%!test
%! s = scene;
%! s.coefficients = [0.3 + 0.4i; 0.5; 2];
%! [len, c] = rayeval (uint8 ([0 1]), s, s0, e0, uint8 (0), int32 (1));
%! assert (len, 1 + sqrt (5));
%! assert (c, 0.3 + 0.4i);
%!test
%! ## the product is formed in polar form: |c| = 0.5 * 0.5, angle pi/2 + pi/2
%! s = scene;
%! s.coefficients = [0.5i; 0.5i; 2];
%! [len, c] = rayeval (uint8 ([0 1 2 0]), s, s0, e0, uint8 (0), int32 (1));
%! assert (len, 2 + sqrt (2));
%! assert (c, complex (-0.25, 0.25 * sin (pi)));

% Obstacles
%!test
%! ## a box on the first segment: nothing is measured
%! box = struct ("O", 1, "x", [0.4; 0.6; 0], "y", [-0.1; 0.1; 0], "z", [-0.1; 0.1; 0]);
%! [len, c] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1), box);
%! assert (len, 0);
%! assert (c, 0);
%!test
%! ## a box on the middle segment from point 1 to point 2
%! box = struct ("O", 1, "x", [0.9; 1.1; 0], "y", [0.4; 0.6; 0], "z", [-0.1; 0.1; 0]);
%! [len, c] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1), box);
%! assert (len, 1);
%! assert (c, 0);
%!test
%! ## a box on the last segment only; bounds may come in either order
%! box = struct ("O", 1, "x", [0.6; 0.4; 0], "y", [1.6; 1.4; 0], "z", [0.1; -0.1; 0]);
%! [len, c] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1), box);
%! assert (len, 2);
%! assert (c, 0);
%!test
%! ## O is truncated: of three boxes, O = 2.9 uses the first two only
%! box = struct ("O", 2.9, "x", [5 6 0; 7 8 0; 0.4 0.6 0]', ...
%!               "y", [5 6 0; 7 8 0; -0.1 0.1 0]', "z", [5 6 0; 7 8 0; -0.1 0.1 0]');
%! [len, c] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1), box);
%! assert (len, 2 + sqrt (2));
%! assert (real (c), 0.25);
%! box.O = 3;
%! [len, c] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1), box);
%! assert (len, 0);
%! assert (c, 0);
%!test
%! ## no boxes, or a box set with O = 0, or an eighth argument: as without
%! box = struct ("O", 0, "x", [0.4; 0.6; 0], "y", [-0.1; 0.1; 0], "z", [-0.1; 0.1; 0]);
%! [len0, c0] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1));
%! [len1, c1] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1), box);
%! box.O = 1;
%! [len2, c2] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1), box, "unused");
%! assert (len1, len0);
%! assert (c1, c0);
%! assert (len2, len0);
%! assert (c2, c0);

% NaN and infinite coordinates: without boxes a NaN length; with boxes the
% axis drops out of the box test, so the segment is stopped by a box that
% lies beside it, and its cells read like a real blockage
%!test
%! far = rayeval_boxes ([100 101  -1 3  -1 1]);     # 100 m on along x, beside every segment
%! cases = {
%!   ## start            scene point 2      len, c without box   len, c with the far box
%!   [0; 0; 0],          [1; 1; 0],         {2 + sqrt(2), 0.25}, {2 + sqrt(2), 0.25}
%!   [NaN; 0; 0],        [1; 1; 0],         {NaN, 0.25},         {0, 0}
%!   [Inf; 0; 0],        [1; 1; 0],         {Inf, 0.25},         {0, 0}
%!   [0; NaN; 0],        [1; 1; 0],         {NaN, 0.25},         {NaN, 0.25}
%!   [NaN; NaN; NaN],    [1; 1; 0],         {NaN, 0.25},         {0, 0}
%!   [0; 0; 0],          [NaN; 1; 0],       {NaN, 0.25},         {1, 0}
%! };
%! for k = 1:rows (cases)
%!   [st, p2, open, boxed] = cases{k, :};
%!   s = scene;
%!   s.positions(:, 1, 2) = p2;
%!   [len, c] = rayeval (uint8 ([0 1 2 0]), s, st, e0, uint8 (0), int32 (1));
%!   assert (isequaln ([len, real(c)], [open{:}]), "case %d without box: %g, %g", k, len, c);
%!   [len, c] = rayeval (uint8 ([0 1 2 0]), s, st, e0, uint8 (0), int32 (1), far);
%!   assert (isequaln ([len, real(c)], [boxed{:}]), "case %d with the far box: %g, %g", k, len, c);
%! endfor

% Classes and the admission rule
%!test
%! ## class 3 requested: rows of class 0 and 3 with a first point count
%! paths = uint8 ([0 1 2 0; 5 1 2 0; 3 1 2 3; 3 0 2 3; 4 1 0 0; 0 1 0 0]);
%! [len, c] = rayeval (paths, scene, s0, e0, uint8 (3), int32 (1));
%! assert (len, [2 + sqrt(2); 4; 1 + sqrt(5)]);
%! assert (real (c), [0.25; 0.5; 0.5]);
%!test
%! ## class 0 requested: only class-0 rows
%! paths = uint8 ([0 1 2 0; 5 1 2 0; 3 1 2 3]);
%! [len, c] = rayeval (paths, scene, s0, e0, uint8 (0), int32 (1));
%! assert (len, 2 + sqrt (2));
%!test
%! ## uint16 tables: the same results; a class above 255 is never admitted
%! p8 = uint8 ([0 1 2 0; 3 1 2 3]);
%! [len8, c8] = rayeval (p8, scene, s0, e0, uint8 (3), int32 (1));
%! [len16, c16] = rayeval (uint16 (p8), scene, s0, e0, uint8 (3), int32 (1));
%! assert (len16, len8);
%! assert (c16, c8);
%! [len, c] = rayeval (uint16 ([259 1 2 0; 3 1 2 3]), scene, s0, e0, uint8 (3), int32 (1));
%! assert (len, 4);
%!test
%! ## no admitted row: 0 x S results
%! [len, c] = rayeval (uint8 ([0 0 1 2; 4 1 2 3]), scene, [s0 s0], [e0 e0], uint8 (3), int32 ([1 1]));
%! assert (size (len), [0 2]);
%! assert (size (c), [0 2]);

%!test
%! ## a class given as a real numeric whole number is taken by its value
%! paths = uint8 ([0 1 2 0; 3 1 2 3; 4 1 0 0]);
%! [len8, c8] = rayeval (paths, scene, s0, e0, uint8 (3), int32 (1));
%! [lend, cd] = rayeval (paths, scene, s0, e0, 3, int32 (1));
%! assert (len8, [2 + sqrt(2); 4]);
%! assert (lend, len8);
%! assert (cd, c8);

% Selection entries
%!test
%! ## one result column per entry, each with its own start and end point
%! [len, c] = rayeval (uint8 ([0 1 2 0]), scene, [s0, [1; 0; 0]], [e0, [1; 2; 0]], ...
%!                     uint8 (0), int32 ([1 1]));
%! assert (len, [2 + sqrt(2), 0 + 1 + 1]);
%! assert (real (c), [0.25, 0.25]);
%!test
%! ## three-dimensional table: page v serves scene column v
%! s.O = 3;
%! s.positions = zeros (3, 2, 3);
%! s.positions(:, 1, :) = reshape ([1 0 0; 1 1 0; 0 1 0]', 3, 1, 3);
%! s.positions(:, 2, :) = reshape ([2 0 0; 2 2 0; 0 2 0]', 3, 1, 3);
%! s.coefficients = [0.5 2; 0.5 2; 2 2];
%! paths = zeros (2, 4, 2, "uint8");
%! paths(:, :, 1) = [0 1 2 0; 0 1 2 3];
%! paths(:, :, 2) = [0 3 0 0; 7 1 0 0];
%! [len, c] = rayeval (paths, s, [s0 s0], [e0 e0], uint8 (0), int32 ([2 1]));
%! assert (size (len), [2 2]);
%! assert (len, [2, 2 + sqrt(2); 0, 4]);
%! assert (real (c), [2, 0.25; 0, 0.5]);
%! assert (imag (c), zeros (2));

% Number of results
%!test
%! len = rayeval (uint8 ([0 1 2 3]), scene, s0, e0, uint8 (0), int32 (1));
%! assert (len, 4);
%! rayeval (uint8 ([0 1 2 3]), scene, s0, e0, uint8 (0), int32 (1));
%! assert (ans, 4);

% The three fixed error messages
%!error <Wrong number of arguments>
%! rayeval (uint8 ([0 1]), scene, s0, e0, uint8 (0));
%!error <Wrong number of arguments>
%! [a, b, c] = rayeval (uint8 ([0 1]), scene, s0, e0, uint8 (0), int32 (1));
%!error <Field paths must be either of type UInt8 or UInt16\.>
%! rayeval ([0 1], scene, s0, e0, uint8 (0), int32 (1));
%!error <Field paths must be either of type UInt8 or UInt16\.>
%! rayeval (int16 ([0 1]), scene, s0, e0, uint8 (0), int32 (1));
%!error <Paths matrix has to have at least 2 columns\.>
%! rayeval (uint8 ([0; 1]), scene, s0, e0, uint8 (0), int32 (1));

% Input that cannot be evaluated is refused with a message naming the argument
%!error <argument 6 \(selection\) entry 1 must be a scene column in 1\.\.1; got 2\.>
%! rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (2));
%!error <argument 1 \(paths\) row 1 column 2 must be a scene point in 1\.\.3; got 5\.>
%! rayeval (uint8 ([0 5 2 0]), scene, s0, e0, uint8 (0), int32 (1));
%!error <argument 2 \(scene\)>
%! rayeval (uint8 ([0 1 2 0]), 42, s0, e0, uint8 (0), int32 (1));
%!error <argument 3 \(starts\) must be 3 x S = 3 x 2 or a vector of 3\*S = 6 values; got double of size 3x1\.>
%! rayeval (uint8 ([0 1 2 0]), scene, s0, [e0 e0], uint8 (0), int32 ([1 1]));
%!error <argument 6 \(selection\) must be a 1 x S row of scene column numbers; got int32 of size 2x1\.>
%! rayeval (uint8 ([0 1 2 0]), scene, [s0 s0], [e0 e0], uint8 (0), int32 ([1; 1]));
%!error <argument 4 \(ends\) must be 3 x S = 3 x 2, a point per column; got double of size 2x3, a point per row: pass its transpose\.>
%! rayeval (uint8 ([0 1 2 0]), scene, [s0 s0], [e0 e0]', uint8 (0), int32 ([1 1]));
%!test
%! ## a 1 x 3 point for one entry, and 3*S values as a vector, are accepted
%! [l1, c1] = rayeval (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1));
%! [l2, c2] = rayeval (uint8 ([0 1 2 0]), scene, s0', e0', uint8 (0), int32 (1));
%! [l3, c3] = rayeval (uint8 ([0 1 2 0]), scene, [s0; s0], [e0; e0], uint8 (0), int32 ([1 1]));
%! assert (isequal (l1, l2) && isequal (c1, c2) && isequal (l3, [l1 l1]) && isequal (c3, [c1 c1]));

%!demo
%! ## Three scene points and two candidate paths from the start (0, 0, 0) to
%! ## the end (0, 2, 0), evaluated in the open and with a box in the way.
%! points = [1 0 0; 1 1 0; 0 1 0]';
%! scene = rayeval_scene (points, [0.5; 0.5i; 2]);
%! paths = uint8 ([0 1 2 0; 0 1 2 3]);     # class 0: points 1, 2; points 1, 2, 3
%! start = [0; 0; 0];
%! finish = [0; 2; 0];
%! box = rayeval_boxes ([0.4 0.6  1.4 1.6  -0.1 0.1]);
%! [len, c] = rayeval (paths, scene, start, finish, uint8 (0), int32 (1));
%! [lenBox, cBox] = rayeval (paths, scene, start, finish, uint8 (0), int32 (1), box);
%! complex_text = @(z) sprintf ("%.4f%+.4fi", real (z), imag (z));
%! printf ("points    in the open: length  coefficient     with the box: length  coefficient\n");
%! for i = 1:rows (paths)
%!   visits = paths(i, 2:end);
%!   visits = visits(visits != 0);
%!   printf ("%-9s %20.4f  %-15s %21.4f  %s\n", sprintf ("%d ", visits), len(i), ...
%!           complex_text (c(i)), lenBox(i), complex_text (cBox(i)));
%! endfor
%! ## Top view: the box, the points and both paths (drawn a little apart:
%! ## they share their first segments); a path the box blocks is dashed.
%! figure ();
%! hold on;
%! fill (box.x([1 2 2 1]), box.y([1 1 2 2]), [0.7 0.7 0.7]);
%! text (box.x(2) + 0.05, mean (box.y(1:2)), "box");
%! styles = {"-", "--"};
%! for i = 1:rows (paths)
%!   visits = double (paths(i, 2:end));
%!   visits = visits(visits != 0);
%!   xy = [start(1:2), points(1:2, visits), finish(1:2)];
%!   plot (xy(1, :) + 0.03 * i, xy(2, :) + 0.03 * i, styles{1 + (cBox(i) == 0)}, "linewidth", 2);
%! endfor
%! plot (points(1, :), points(2, :), "ko", [start(1) finish(1)], [start(2) finish(2)], "ks");
%! text (points(1, :) + 0.08, points(2, :), {"1", "2", "3"});
%! text ([start(1) finish(1)] - 0.12, [start(2) finish(2)], {"start", "end"}, ...
%!       "horizontalalignment", "right");
%! hold off;
%! axis ([-0.6 1.6 -0.2 2.2]);
%! axis equal;
%! xlabel ("x");
%! ylabel ("y");
%! title ("Candidate paths 1-2 and 1-2-3 (dashed: blocked by the box)");
