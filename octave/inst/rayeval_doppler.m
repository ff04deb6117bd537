function fd = rayeval_doppler(paths, scene, starts, ends, class, selection, vstart, vend, frequency, varargin)
% RAYEVAL_DOPPLER  Doppler shift of every cell of a rayeval result.
%
%   fd = rayeval_doppler(paths, scene, starts, ends, class, selection, vstart, vend, frequency)
%   fd = rayeval_doppler(..., 'pointvelocities', W, 'c', c)
%
%   For every result cell that RAYEVAL gives for the same arguments (the
%   i-th admitted path of the table, or of the entry's page, for selection
%   entry k) RAYEVAL_DOPPLER gives the Doppler shift
%     fd = -(frequency / c) * dL/dt
%   in Hz, where L is the length of the whole path, start, its scene
%   points and end, while the start moves with VSTART, the end with VEND
%   and the scene points with W (still, without 'pointvelocities').  A
%   path that grows longer gets a negative shift.  dL/dt is the sum over
%   the segments from a to b of u . (wb - wa), u = (b - a) / |b - a| the
%   unit vector along the segment and wa, wb the velocities of its ends;
%   a segment of length 0 has no direction and adds 0, the mean of its
%   rates just before and just after.  The shift is that
%   of the geometry alone, so it is defined for the paths that a box or a
%   zero coefficient stops too (no obstacles are taken); a cell that no
%   path fills (below the count of a page of an R x K x P table,
%   RAYEVAL_ROWMAP gives row 0 there) is NaN.
%
%   Arguments
%     paths, scene, starts, ends, class, selection
%                as for RAYEVAL (help rayeval): the same table, 2-D or
%                3-D, the same scene, points and selection, in metres
%     vstart     real double, 3 x S or 3 x 1 (the same for every entry):
%                the velocity of the start of each entry, m/s; finite
%     vend       real double, 3 x S or 3 x 1: the velocity of the end
%     frequency  real double scalar, finite and > 0: the frequency in Hz
%     name, value pairs:
%       pointvelocities  real double, 3 x V x O like scene.positions (3 x O
%                        when V = 1), finite: W(:, v, p) is the velocity
%                        of point p in scene column v, m/s (default: 0)
%       c                speed of propagation in m/s (default 299792458,
%                        the speed of light in vacuum), finite and > 0
%
%   Result
%     fd  double, M x S: the Doppler shift of cell (i, k) in Hz; M x S is
%         the size of RAYEVAL's results; NaN for the fillers
%
%   Errors
%     Fewer than nine arguments are rejected, every argument list that
%     RAYEVAL refuses is refused with RAYEVAL's message under this name,
%     and velocities, frequency and settings out of their range with a
%     message that names the argument, what it must be and what came, for
%     example
%       'rayeval_doppler: argument 7 (vstart) must be 3 x S = 3 x 2 or 3 x 1; got 2 x 3.'
%
%   Example
%     scene = rayeval_scene([50 0 0; 50 20 0]', [0.5; 0.5]);
%     paths = uint8([0 1; 0 2]);
%     fd = rayeval_doppler(paths, scene, [0; 0; 0], [100; 0; 0], uint8(0), int32(1), [0; 0; 0], [10; 0; 0], 3e9)
%
%   The end moves away at 10 m/s along +x.  Path 1 runs along the x axis,
%   so it grows by 10 m/s: fd(1) = -3e9 / 299792458 * 10, about -100 Hz.
%   Path 2 reaches the end from (50, 20, 0), at cos = 50 / hypot(50, 20)
%   to the motion: fd(2) = fd(1) * 50 / hypot(50, 20), about -93 Hz.
%
%   See also RAYEVAL, RAYEVAL_ANGLES, RAYEVAL_ROWMAP.

name = 'rayeval_doppler';
if nargin < 9
    error('rayeval_doppler:arguments', ...
          'rayeval_doppler: expected 9 arguments (paths, scene, starts, ends, class, selection, vstart, vend, frequency) and settings; got %d.', ...
          nargin);
end
[M, S, cells, column, points, count, positions, v, V] = rayeval_path_cells(name, ...
    {paths, scene, starts, ends, class, selection});
O = size(scene(1).coefficients, 1);
vstart = readVelocity(vstart, 7, 'vstart', S);
vend = readVelocity(vend, 8, 'vend', S);
if ~isa(frequency, 'double') || ~isreal(frequency) || ~isscalar(frequency) || ~isfinite(frequency) ...
   || ~(frequency > 0)
    error('rayeval_doppler:frequency', ...
          'rayeval_doppler: argument 9 (frequency) must be a finite real double scalar > 0 (Hz); got %s.', ...
          rayeval_row_text(frequency));
end
[W, c] = settings(varargin, V, O);

n = numel(cells);
starts = reshape(starts, 3, S);
ends = reshape(ends, 3, S);
% The nodes of each path in order: its start, its points, its end; a path
% of fewer than K - 1 points stays at its end for the columns past them,
% whose segments (of length 0) add nothing.
a = starts(:, column);
wa = vstart(:, column);
rate = zeros(1, n);
for j = 1:size(points, 2) + 1
    b = ends(:, column);
    wb = vend(:, column);
    if j <= size(points, 2)
        in = (count >= j).';
        at = (v(in) + V * (points(in, j) - 1)).';
        b(:, in) = positions(:, at);
        if ~isempty(W)
            wb(:, in) = W(:, at);
        else
            wb(:, in) = 0;
        end
    end
    rate = rate + segmentRate(a, wa, b, wb);
    a = b;
    wa = wb;
end
fd = nan(M, S);
fd(cells) = -(frequency / c) * rate;
end

function r = segmentRate(a, wa, b, wb)
% d|b - a|/dt for every column: the unit vector along b - a, dotted with
% the relative velocity; 0 where a and b coincide.
d = b - a;
len = sqrt((d(1, :) .^ 2 + d(2, :) .^ 2) + d(3, :) .^ 2);
w = wb - wa;
r = (d(1, :) .* w(1, :) + d(2, :) .* w(2, :) + d(3, :) .* w(3, :)) ./ len;
r(len == 0) = 0;
end

function v = readVelocity(v, number, what, S)
if ~isa(v, 'double') || ~isreal(v) || issparse(v) || ndims(v) > 2 || size(v, 1) ~= 3 ...
   || ~(size(v, 2) == S || size(v, 2) == 1)
    error(['rayeval_doppler:' what], ...
          'rayeval_doppler: argument %d (%s) must be 3 x S = 3 x %d or 3 x 1; got %s.', ...
          number, what, S, rayeval_row_text(v));
end
bad = find(~isfinite(v), 1);
if ~isempty(bad)
    error(['rayeval_doppler:' what], 'rayeval_doppler: argument %d (%s) must be finite (m/s); %s(%d, %d) is %s.', ...
          number, what, what, mod(bad - 1, 3) + 1, ceil(bad / 3), num2str(v(bad)));
end
if size(v, 2) == 1
    v = repmat(v, 1, S);
end
end

function [W, c] = settings(args, V, O)
W = [];
c = 299792458;
if mod(numel(args), 2) ~= 0
    error('rayeval_doppler:settings', ...
          'rayeval_doppler: settings must come as name, value pairs; got %d values after the frequency.', ...
          numel(args));
end
for j = 1:2:numel(args)
    key = args{j};
    value = args{j + 1};
    if ischar(key) && strcmpi(key, 'c')
        if ~isa(value, 'double') || ~isreal(value) || ~isscalar(value) || ~isfinite(value) || ~(value > 0)
            error('rayeval_doppler:c', ...
                  'rayeval_doppler: setting c must be a finite real double scalar > 0 (m/s); got %s.', ...
                  rayeval_row_text(value));
        end
        c = value;
    elseif ischar(key) && strcmpi(key, 'pointvelocities')
        given = size(value);
        if ~isa(value, 'double') || ~isreal(value) || issparse(value) ...
           || ~(isequal([given 1], [3 V O]) || isequal(given, [3 V O]) || (V == 1 && isequal(given, [3 O])))
            error('rayeval_doppler:pointvelocities', ...
                  'rayeval_doppler: setting pointvelocities must be 3 x V x O = 3 x %d x %d like scene.positions; got %s.', ...
                  V, O, rayeval_row_text(value));
        end
        bad = find(~isfinite(value), 1);
        if ~isempty(bad)
            error('rayeval_doppler:pointvelocities', ...
                  'rayeval_doppler: setting pointvelocities must be finite (m/s); element %d is %s.', ...
                  bad, num2str(value(bad)));
        end
        W = reshape(value, 3, V * O);
    else
        error('rayeval_doppler:settings', ...
              'rayeval_doppler: unknown setting %s; known: pointvelocities, c.', rayeval_name_text(key));
    end
end
end

%!shared scene, W, st, en, vs, ve, t2, t3, c0
%! ## 7 points in 3 scene columns and their velocities, starts and ends and
%! ## theirs, spread by a fixed sequence (no random state)
%! spread = @(a) 10 * (mod (a * 0.6180339887498949, 1) - 0.5);
%! scene = rayeval_scene (spread (reshape (1:63, 3, 3, 7)), reshape (0.5 + (1:21) / 50, 7, 3) .* exp (1i * (1:7)'));
%! W = 3 * spread (reshape (301:363, 3, 3, 7));
%! st = [spread(101:3:130); spread(102:3:130); spread(103:3:130)];
%! en = [spread(201:3:230); spread(202:3:230); spread(203:3:230)];
%! vs = 4 * spread (reshape (401:430, 3, 10));
%! ve = 4 * spread (reshape (501:530, 3, 10));
%! ## one to four points, a 0 ending a path early, other classes, a point twice
%! t2 = uint8 ([0 1 2 3 4; 5 2 0 0 0; 3 4 0 6 1; 0 6 5 0 0; 3 7 1 2 0; 0 3 3 0 0]);
%! t3 = zeros (4, 4, 3, "uint8");
%! t3(:, :, 1) = [0 1 2 0; 3 3 0 0; 4 5 6 1; 0 6 7 5];
%! t3(:, :, 2) = [0 2 0 0; 0 0 0 0; 0 0 0 0; 0 0 0 0];
%! t3(:, :, 3) = [3 4 5 6; 3 1 0 0; 0 2 3 0; 3 5 4 7];
%! c0 = 299792458;

%!test
%! ## The help example
%! s = rayeval_scene ([50 0 0; 50 20 0]', [0.5; 0.5]);
%! fd = rayeval_doppler (uint8 ([0 1; 0 2]), s, [0; 0; 0], [100; 0; 0], uint8 (0), int32 (1), [0; 0; 0], [10; 0; 0], 3e9);
%! assert (fd, -3e9 / c0 * 10 * [1; 50 / hypot(50, 20)], 1e-12 * 100);

%!test
%! ## Against the finite difference of rayeval's lengths over two close
%! ## snapshots, t - h and t + h, as two more scene columns (a 3-D table
%! ## gives both the same page); 2-D and 3-D tables, fillers NaN exactly
%! h = 1e-6;
%! f = 5.9e9;
%! V = 3;
%! sel = int32 ([1 2 3 3 2 1 1 2 3 1]);
%! S = numel (sel);
%! both = rayeval_scene (cat (2, scene.positions - h * W, scene.positions + h * W), [scene.coefficients, scene.coefficients]);
%! for c = {{t2, uint8(3)}, {t2, uint8(0)}, {t3, uint8(3)}, {t3(:, :, [2 1 2]), uint8(0)}}
%!   [t, cls] = c{1}{:};
%!   tt = t;
%!   if (ndims (t) == 3)
%!     tt = cat (3, t, t);
%!   endif
%!   Lm = rayeval (tt, both, st - h * vs, en - h * ve, cls, sel);
%!   Lp = rayeval (tt, both, st + h * vs, en + h * ve, cls, sel + V);
%!   fd = rayeval_doppler (t, scene, st, en, cls, sel, vs, ve, f, "pointvelocities", W);
%!   row = rayeval_rowmap (t, cls, sel);
%!   assert (size (fd), size (Lm));
%!   assert (isequal (isnan (fd), row == 0));
%!   assert (nnz (row) > 10);
%!   fin = -(f / c0) * (Lp - Lm) / (2 * h);
%!   ok = row > 0;
%!   assert (fd(ok), fin(ok), 1e-6 * f / c0);
%!   assert (max (abs (fd(ok))) > 10 * f / c0);
%!   ## without point velocities the points stand still
%!   Lm = rayeval (tt, rayeval_scene (cat (2, scene.positions, scene.positions), both.coefficients), st - h * vs, en - h * ve, cls, sel);
%!   Lp = rayeval (tt, rayeval_scene (cat (2, scene.positions, scene.positions), both.coefficients), st + h * vs, en + h * ve, cls, sel + V);
%!   fd = rayeval_doppler (t, scene, st, en, cls, sel, vs, ve, f);
%!   fin = -(f / c0) * (Lp - Lm) / (2 * h);
%!   assert (fd(ok), fin(ok), 1e-6 * f / c0);
%! endfor

%!test
%! ## The geometry alone: a zero coefficient (which stops the path in
%! ## rayeval) changes nothing; one velocity for all entries is that
%! ## velocity in every column; 3 x O point velocities for one scene
%! ## column; c and the frequency enter as frequency / c
%! sel = int32 ([2 1 3 2]);
%! fd = rayeval_doppler (t2, scene, st(:, 1:4), en(:, 1:4), uint8 (3), sel, vs(:, 1:4), ve(:, 1:4), 1e9, "pointvelocities", W);
%! s0 = scene;
%! s0.coefficients(1:3, :) = 0;
%! assert (isequal (rayeval_doppler (t2, s0, st(:, 1:4), en(:, 1:4), uint8 (3), sel, vs(:, 1:4), ve(:, 1:4), 1e9, "pointvelocities", W), fd));
%! one = rayeval_doppler (t2, scene, st(:, 1:4), en(:, 1:4), uint8 (3), sel, vs(:, 1), ve(:, 2), 1e9);
%! all4 = rayeval_doppler (t2, scene, st(:, 1:4), en(:, 1:4), uint8 (3), sel, repmat (vs(:, 1), 1, 4), repmat (ve(:, 2), 1, 4), 1e9);
%! assert (isequal (one, all4));
%! s1 = rayeval_scene (reshape (scene.positions(:, 2, :), 3, 7), scene.coefficients(:, 2));
%! a = rayeval_doppler (t2, s1, st(:, 1:2), en(:, 1:2), uint8 (3), int32 ([1 1]), vs(:, 1:2), ve(:, 1:2), 1e9, "pointvelocities", reshape (W(:, 2, :), 3, 7));
%! b = rayeval_doppler (t2, s1, st(:, 1:2), en(:, 1:2), uint8 (3), int32 ([1 1]), vs(:, 1:2), ve(:, 1:2), 1e9, "pointvelocities", W(:, 2, :));
%! assert (isequal (a, b));
%! assert (isequal (rayeval_doppler (t2, scene, st(:, 1:4), en(:, 1:4), uint8 (3), sel, vs(:, 1:4), ve(:, 1:4), 2e9, "pointvelocities", W, "c", 2 * c0), fd));
%! ## all at rest: 0; start, points and end moving together: 0 up to rounding
%! assert (all (rayeval_doppler (t2, scene, st(:, 1:4), en(:, 1:4), uint8 (3), sel, zeros (3, 1), zeros (3, 1), 1e9)(:) == 0));
%! u = [3; -2; 1];
%! same = rayeval_doppler (t2, scene, st(:, 1:4), en(:, 1:4), uint8 (3), sel, u, u, 1e9, "pointvelocities", repmat (u, [1 3 7]));
%! assert (all (abs (same(:)) < 1e-12));

%!test
%! ## A segment of length 0 (the start on its first point) adds nothing,
%! ## as the central difference of its length, |h w| - |-h w|, says: the
%! ## start leaves the still point 1, the other legs stand still
%! s = rayeval_scene ([0 0 0; 4 3 0]', [1; 1]);
%! fd = rayeval_doppler (uint8 ([0 1 2]), s, [0; 0; 0], [4; 0; 0], uint8 (0), int32 (1), [1; 0; 0], [0; 0; 0], c0);
%! assert (fd, 0);
%! ## the end moves along +y, towards point 2 at (4, 3, 0): the last leg
%! ## shrinks by 1 m/s, a shift of +frequency / c per m/s
%! fd = rayeval_doppler (uint8 ([0 1 2]), s, [0; 0; 0], [4; 0; 0], uint8 (0), int32 (1), [0; 0; 0], [0; 1; 0], c0, "pointvelocities", [0 0 0; 0 0 0]');
%! assert (fd, 1);

%!test
%! ## Bad input: the message names the argument or setting, what it must
%! ## be and what came; rayeval's refusals come under this name
%! a = {t2, scene, st(:, 1:2), en(:, 1:2), uint8(3), int32([1 2])};
%! v = zeros (3, 2);
%! cases = {
%!   {a{:}, v, v},                       "arguments", "^rayeval_doppler: expected 9 arguments \\(paths, scene, starts, ends, class, selection, vstart, vend, frequency\\) and settings; got 8\\.$"
%!   {a{1:5}, int32([1 4]), v, v, 1},    "arguments", "^rayeval_doppler: argument 6 \\(selection\\) entry 2 must be a scene column in 1\\.\\.3; got 4\\.$"
%!   {a{1:2}, st(:, 1), a{4:6}, v, v, 1}, "arguments", "^rayeval_doppler: argument 3 \\(starts\\) must be 3 x S = 3 x 2"
%!   {a{:}, v', v, 1},                   "vstart", "^rayeval_doppler: argument 7 \\(vstart\\) must be 3 x S = 3 x 2 or 3 x 1; got double 2 x 3\\.$"
%!   {a{:}, v, zeros(3, 3), 1},          "vend",   "^rayeval_doppler: argument 8 \\(vend\\) must be 3 x S = 3 x 2 or 3 x 1; got double 3 x 3\\.$"
%!   {a{:}, single(v), v, 1},            "vstart", "got single 3 x 2\\.$"
%!   {a{:}, v + 1i, v, 1},               "vstart", "got complex double 3 x 2\\.$"
%!   {a{:}, sparse(v), v, 1},            "vstart", "^rayeval_doppler: argument 7 \\(vstart\\) must be 3 x S = 3 x 2 or 3 x 1; got sparse double 3 x 2\\.$"
%!   {a{:}, v, v, sparse(0)},            "frequency", "got sparse double 1 x 1\\.$"
%!   {a{:}, v, [0 0; 0 NaN; 0 0], 1},    "vend",   "^rayeval_doppler: argument 8 \\(vend\\) must be finite \\(m/s\\); vend\\(2, 2\\) is NaN\\.$"
%!   {a{:}, v, v, 0},                    "frequency", "^rayeval_doppler: argument 9 \\(frequency\\) must be a finite real double scalar > 0 \\(Hz\\); got 0\\.$"
%!   {a{:}, v, v, [1 2]},                "frequency", "got \\[1 2\\]\\.$"
%!   {a{:}, v, v, Inf},                  "frequency", "got Inf\\.$"
%!   {a{:}, v, v, "1e9"},                "frequency", "got '1e9'\\.$"
%!   {a{:}, v, v, 1, "c"},               "settings", "^rayeval_doppler: settings must come as name, value pairs; got 1 values after the frequency\\.$"
%!   {a{:}, v, v, 1, "speed", 3},        "settings", "^rayeval_doppler: unknown setting 'speed'; known: pointvelocities, c\\.$"
%!   {a{:}, v, v, 1, 3, 3},              "settings", "unknown setting of class double"
%!   {a{:}, v, v, 1, "c", -1},           "c", "^rayeval_doppler: setting c must be a finite real double scalar > 0 \\(m/s\\); got -1\\.$"
%!   {a{:}, v, v, 1, "pointvelocities", zeros(3, 7)}, "pointvelocities", "^rayeval_doppler: setting pointvelocities must be 3 x V x O = 3 x 3 x 7 like scene.positions; got double 3 x 7\\.$"
%!   {a{:}, v, v, 1, "pointvelocities", zeros(3, 3, 6)}, "pointvelocities", "got double 3 x 3 x 6\\.$"
%!   {a{:}, v, v, 1, "pointvelocities", NaN(3, 3, 7)}, "pointvelocities", "^rayeval_doppler: setting pointvelocities must be finite \\(m/s\\); element 1 is NaN\\.$"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_doppler (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (strcmp (err.identifier, ["rayeval_doppler:" cases{k, 2}]), "case %d: %s", k, err.identifier);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor
