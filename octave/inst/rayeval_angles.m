function [aod, aoa] = rayeval_angles(paths, scene, starts, ends, class, selection)
% RAYEVAL_ANGLES  Departure and arrival angles of every cell of a rayeval result.
%
%   [aod, aoa] = rayeval_angles(paths, scene, starts, ends, class, selection)
%
%   For every result cell that RAYEVAL gives for the same arguments (the
%   i-th admitted path of the table, or of the entry's page, for selection
%   entry k) RAYEVAL_ANGLES gives the direction in which the path leaves
%   its start, towards its first scene point, and the direction from its
%   end back to its last scene point, where the wave comes from.  Each
%   direction d = (dx, dy, dz) is given as
%     azimuth    atan2(dy, dx), in -pi..pi, 0 along +x, pi/2 along +y
%     elevation  atan2(dz, hypot(dx, dy)), in -pi/2..pi/2, pi/2 along +z
%   in radians.  The angles are those of the geometry alone, so they are
%   defined for the paths that a box or a zero coefficient stops too (no
%   obstacles are taken); a cell that no path fills (below the count of a
%   page of an R x K x P table, RAYEVAL_ROWMAP gives row 0 there) is NaN.
%   A start that coincides with the first point (or an end with the last)
%   gives the direction (0, 0, 0): azimuth and elevation 0.
%
%   Arguments
%     paths, scene, starts, ends, class, selection
%                as for RAYEVAL (help rayeval): the same table, 2-D or
%                3-D, the same scene, points and selection.  NaN and Inf in
%                the positions flow through, as in RAYEVAL.
%
%   Results
%     aod  double, M x S x 2: aod(i, k, 1) the azimuth and aod(i, k, 2) the
%          elevation of the direction from starts(:, k) to the first point
%          of the path of cell (i, k); M x S is the size of RAYEVAL's results
%     aoa  double, M x S x 2: the same of the direction from ends(:, k) to
%          the last point of that path
%
%   Errors
%     Fewer than six arguments are rejected, and every argument list that
%     RAYEVAL refuses is refused with RAYEVAL's message under this name,
%     for example
%       'rayeval_angles: argument 1 (paths) row 1 column 2 must be a scene point in 1..2; got 3.'
%
%   Example
%     scene = rayeval_scene([10 0 0; 10 10 5]', [0.5; 0.5]);
%     paths = uint8([0 1 0; 0 1 2]);
%     [aod, aoa] = rayeval_angles(paths, scene, [0; 0; 0], [0; 10; 0], uint8(0), int32(1));
%     departure = aod(:, :, 1) * 180 / pi, arrival = aoa(:, :, 1) * 180 / pi
%
%   Both paths leave the start along +x towards point 1: departure = [0; 0]
%   degrees.  Path 1 arrives from point 1, at (10, 0, 0) seen from the end
%   (0, 10, 0): arrival(1) = -45 degrees; path 2 from point 2, at
%   (10, 10, 5), straight along +x: arrival(2) = 0, and its elevation
%   aoa(2, 1, 2) = atan2(5, 10).
%
%   See also RAYEVAL, RAYEVAL_ROWMAP, RAYEVAL_DOPPLER.

if nargin < 6
    error('rayeval_angles:arguments', ...
          'rayeval_angles: expected 6 arguments (paths, scene, starts, ends, class, selection); got %d.', ...
          nargin);
end
[M, S, cells, column, points, count, positions, v, V] = rayeval_path_cells('rayeval_angles', ...
    {paths, scene, starts, ends, class, selection});
starts = reshape(starts, 3, S);
ends = reshape(ends, 3, S);
n = numel(cells);
first = positions(:, (v + V * (points(:, 1) - 1)).');
last = positions(:, (v + V * (points((1:n).' + n * (count - 1)) - 1)).');
aod = nan(M, S, 2);
aoa = nan(M, S, 2);
% Azimuth then elevation of each cell.
aod([cells; cells + M * S]) = reshape(rayeval_direction_angles(first - starts(:, column)), [], 1);
aoa([cells; cells + M * S]) = reshape(rayeval_direction_angles(last - ends(:, column)), [], 1);
end

%!shared scene, st, en
%! ## 6 points in 3 scene columns, spread by a fixed sequence (no random
%! ## state); one coefficient 0 so that a path is stopped by it
%! spread = @(a) 10 * (mod (a * 0.6180339887498949, 1) - 0.5);
%! scene = rayeval_scene (spread (reshape (1:54, 3, 3, 6)), reshape (0.5 + (1:18) / 40, 6, 3));
%! scene.coefficients(4, 2) = 0;
%! st = [spread(101:3:130); spread(102:3:130); spread(103:3:130)];
%! en = [spread(201:3:230); spread(202:3:230); spread(203:3:230)];

%!function check_angles (paths, scene, st, en, c, sel)
%!  ## Every cell against the point its table row names, written out: the
%!  ## same size as rayeval's results, NaN exactly on the fillers.
%!  S = numel (sel);
%!  [L, C] = rayeval (paths, scene, st(:, 1:S), en(:, 1:S), c, sel);
%!  [aod, aoa] = rayeval_angles (paths, scene, st(:, 1:S), en(:, 1:S), c, sel);
%!  [row, page] = rayeval_rowmap (paths, c, sel);
%!  assert (size (aod), [size(L), 2]);
%!  assert (size (aoa), [size(L), 2]);
%!  for k = 1:S
%!    for i = 1:rows (L)
%!      if (row(i, k) == 0)
%!        assert (all (isnan ([aod(i, k, :), aoa(i, k, :)])), "filler (%d, %d)", i, k);
%!        continue;
%!      endif
%!      p = double (paths(row(i, k), 2:end, page(i, k)));
%!      p = p(1:find ([p 0] == 0, 1) - 1);
%!      d = scene.positions(:, sel(k), p(1)) - st(:, k);
%!      e = scene.positions(:, sel(k), p(end)) - en(:, k);
%!      assert (isequal (squeeze (aod(i, k, :)), [atan2(d(2), d(1)); atan2(d(3), hypot(d(1), d(2)))]));
%!      assert (isequal (squeeze (aoa(i, k, :)), [atan2(e(2), e(1)); atan2(e(3), hypot(e(1), e(2)))]));
%!    endfor
%!  endfor
%!endfunction

%!test
%! ## The help example
%! scene1 = rayeval_scene ([10 0 0; 10 10 5]', [0.5; 0.5]);
%! [aod, aoa] = rayeval_angles (uint8 ([0 1 0; 0 1 2]), scene1, [0; 0; 0], [0; 10; 0], uint8 (0), int32 (1));
%! assert (aod, cat (3, [0; 0], [0; 0]));
%! assert (aoa, cat (3, [-pi/4; 0], [0; atan2(5, 10)]), eps);

%!test
%! ## Directions of every octant and the axes: the angles of a known
%! ## direction, the arrival the reverse of a one-point path's last leg
%! d = [1 0 0; 0 1 0; -1 0 0; 0 -1 0; 0 0 1; 0 0 -1; 1 1 1; -1 -1 -1; 3 -4 12; -3 4 -12]';
%! az = [0 pi/2 pi -pi/2 0 0 pi/4 -3*pi/4 atan2(-4, 3) atan2(4, -3)];
%! el = [0 0 0 0 pi/2 -pi/2 atan2(1, sqrt(2)) -atan2(1, sqrt(2)) atan2(12, 5) -atan2(12, 5)];
%! N = columns (d);
%! s = rayeval_scene (d, ones (N, 1));
%! paths = rayeval_paths (num2cell (1:N));
%! [aod, aoa] = rayeval_angles (paths, s, [0; 0; 0], 2 * d(:, 1), uint8 (0), int32 (1));
%! assert (aod(:, 1, 1), az(:), 4 * eps);
%! assert (aod(:, 1, 2), el(:), 4 * eps);
%! ## from the end (2, 0, 0): point 1 lies behind it, along -x
%! assert (aoa(1, 1, :), reshape ([pi 0], 1, 1, 2));
%! ## a start on the point: direction (0, 0, 0)
%! [aod, aoa] = rayeval_angles (uint8 ([0 1]), s, d(:, 3), d(:, 3), uint8 (0), int32 (1));
%! assert (isequal (aod, zeros (1, 1, 2)) && isequal (aoa, zeros (1, 1, 2)));

%!test
%! ## R x K tables: rows of other classes, a 0 ending a path early, one
%! ## to four points, a path stopped by a zero coefficient; uint16
%! t = uint16 ([0 1 2 3 4; 5 2 0 0 0; 3 4 0 6 1; 0 6 5 0 0; 3 0 1 2 0; 3 4 0 0 0; 0 3 3 3 3]);
%! check_angles (t, scene, st, en, uint8 (3), int32 ([1 2 2 3 1]));
%! check_angles (uint8 (t), scene, st, en, uint8 (0), int32 ([3 2]));
%! ## a path stopped by a zero coefficient still has its angles
%! [L, C] = rayeval (t, scene, st(:, 1), en(:, 1), uint8 (3), int32 (2));
%! aod = rayeval_angles (t, scene, st(:, 1), en(:, 1), uint8 (3), int32 (2));
%! assert (any (C == 0) && ! any (isnan (aod(:))));
%! ## the start as a vector of 3*S values, as rayeval takes it
%! [a1, b1] = rayeval_angles (t, scene, st(:, 1:2), en(:, 1:2), uint8 (3), int32 ([1 3]));
%! [a2, b2] = rayeval_angles (t, scene, reshape (st(:, 1:2), 1, []), en(:, 1:2)(:), uint8 (3), int32 ([1 3]));
%! assert (isequal (a1, a2) && isequal (b1, b2));

%!test
%! ## R x K x P tables: fillers below the shorter pages, a page that admits
%! ## nothing, pages asked for twice; one row of a 1 x K x P table
%! t = zeros (4, 4, 3, "uint8");
%! t(:, :, 1) = [0 1 2 0; 3 3 0 0; 4 5 6 1; 0 6 0 0];
%! t(:, :, 2) = [0 2 0 0; 0 0 0 0; 0 0 0 0; 0 0 0 0];
%! t(:, :, 3) = [3 4 5 6; 3 1 0 0; 0 2 3 0; 3 5 4 0];
%! sel = int32 ([2 1 3 2 3 1]);
%! check_angles (t, scene, st, en, uint8 (3), sel);
%! [aod, aoa] = rayeval_angles (t, scene, st(:, 1:6), en(:, 1:6), uint8 (3), sel);
%! assert (all (isnan (reshape (aod(2:end, [1 4], :), [], 1))));
%! assert (all (isnan (reshape (aoa(2:end, [1 4], :), [], 1))));
%! check_angles (t(:, :, [2 2]), scene, st, en, uint8 (0), int32 ([1 2]));
%! check_angles (t(2, :, :), scene, st, en, uint8 (3), int32 ([3 1 1 2]));
%! ## no entry, and a table of four dimensions (its first page)
%! check_angles (t, scene, st, en, uint8 (3), zeros (1, 0, "int32"));
%! check_angles (cat (4, t, t), scene, st, en, uint8 (3), int32 ([3 1]));
%! [aod, aoa] = rayeval_angles (t(:, :, 1), scene, zeros (3, 0), zeros (3, 0), uint8 (3), zeros (1, 0, "int32"));
%! assert (size (aod), [3 0 2]);

%!test
%! ## Bad input: fewer than six arguments, and rayeval's refusals under
%! ## this name
%! t = uint8 ([0 1 2]);
%! cases = {
%!   {t, scene, st(:, 1), en(:, 1), uint8(0)}, "^rayeval_angles: expected 6 arguments \\(paths, scene, starts, ends, class, selection\\); got 5\\.$"
%!   {double(t), scene, st(:, 1), en(:, 1), uint8(0), int32(1)}, "^rayeval_angles: Field paths must be either of type UInt8 or UInt16\\.$"
%!   {uint8([0 7]), scene, st(:, 1), en(:, 1), uint8(0), int32(1)}, "^rayeval_angles: argument 1 \\(paths\\) row 1 column 2 must be a scene point in 1\\.\\.6; got 7\\.$"
%!   {t, rmfield(scene, "positions"), st(:, 1), en(:, 1), uint8(0), int32(1)}, "^rayeval_angles: argument 2 \\(scene\\) must have a field \"positions\""
%!   {t, scene, st(1:2, 1), en(:, 1), uint8(0), int32(1)}, "^rayeval_angles: argument 3 \\(starts\\) must be 3 x S = 3 x 1"
%!   {t, scene, st(:, 1), en(:, 1:2), uint8(0), int32(1)}, "^rayeval_angles: argument 4 \\(ends\\) must be 3 x S = 3 x 1"
%!   {t, scene, st(:, 1), en(:, 1), 256, int32(1)}, "^rayeval_angles: argument 5 \\(class\\) must be a whole number in 0\\.\\.255; got 256\\.$"
%!   {t, scene, st(:, 1), en(:, 1), uint8(0), 1}, "^rayeval_angles: argument 6 \\(selection\\) must be int32; got double"
%!   {t, scene, st(:, 1), en(:, 1), uint8(0), int32(4)}, "^rayeval_angles: argument 6 \\(selection\\) entry 1 must be a scene column in 1\\.\\.3; got 4\\.$"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_angles (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (strcmp (err.identifier, "rayeval_angles:arguments"), "case %d: %s", k, err.identifier);
%!   assert (! isempty (regexp (err.message, cases{k, 2}, "once")), "case %d: %s", k, err.message);
%! endfor
