function ch = rayeval_trace(boxes, starts, ends, varargin)
% RAYEVAL_TRACE  The channel of every link in a box city: line of sight and specular paths in one call.
%
%   ch = rayeval_trace(boxes, starts, ends)
%   ch = rayeval_trace(boxes, starts, ends, name, value, ...)
%
%   For every selection entry k (transmitter starts(:, k), receiver
%   ends(:, k)) row 1 is the line of sight and the rows below it are the
%   specular paths that RAYEVAL_SPECULAR finds, in its order.  All of them
%   are evaluated by one RAYEVAL call with the boxes (or, with 'workers',
%   by RAYEVAL_PARALLEL, which gives the same bits): the line of sight as
%   RAYEVAL_LOS evaluates it (a scene point at the start, coefficient 1,
%   put in front of the reflection points of the entry's scene column), so
%   blocking is decided by RAYEVAL alone.  The gain is RAYEVAL_GAIN's at
%   'frequency', free space between isotropic antennas.
%
%   Arguments and options
%     boxes, starts, ends and the options 'order', 'ground', 'maxlength',
%     'reflection', 'groundreflection', 'material', 'groundmaterial',
%     'frequency', 'polarization' and 'progress' as for RAYEVAL_SPECULAR
%     (defaults: order 2, no ground, no length bound, coefficient -1 for
%     boxes and ground, progress lines when the search runs long); the
%     materials are the names of Recommendation ITU-R P.2040-3 (08/2023),
%     Table 3, grounds included, or permittivities of the user's own
%     (RAYEVAL_SPECULAR, Materials); the search's time grows with 'order'
%     and the boxes, order 3 as the faces seen from start and end times all
%     faces (RAYEVAL_SPECULAR, Cost).  'frequency' (default 3.5e9 Hz) is
%     also the carrier of the gain.
%     'maxlength' bounds the line of sight too: one longer than it (its
%     whole length start to end, blocked or not) is a filler, as the
%     specular paths longer than it are left out.  Further:
%     'workers'  W, a whole number >= 1: evaluate through
%                RAYEVAL_PARALLEL on W processes of this machine (default
%                1, this process)
%
%   Result: a struct with the fields (M = 1 + the most specular paths of
%   any entry; cells below an entry's own paths are fillers)
%     length   double, M x S: the path length (m), as RAYEVAL gives it; a
%              blocked line of sight has the length 0 (the length walked
%              up to the blocked segment), a filler too (so does a line of
%              sight longer than 'maxlength', which is a filler)
%     delay    double, M x S: length / 299792458 (s)
%     gain     complex double, M x S: RAYEVAL_GAIN of the cell at
%              'frequency', the product of the reflection coefficients
%              times lambda / (4 pi L) times exp(-2 pi j L / lambda); 0 for
%              blocked paths and fillers
%     blocked  logical, M x S: true where a box meets the path as RAYEVAL
%              decides it (only the line of sight can be: the specular
%              paths are those that no box blocks); false for fillers
%     order    double, M x S: 0 for the line of sight, n for a path of n
%              reflections, -1 for a filler (row 1 too, where the line of
%              sight is longer than 'maxlength')
%     faces    int32, M x S x n (n = 'order'): face codes as in
%              RAYEVAL_SPECULAR, 6*(b-1) + j for face j of box b, -1 for
%              the ground; 0 for the line of sight, past a path's order
%              and for fillers
%     points   double, 3 x M x S x n: the reflection points, as RAYEVAL got
%              them; NaN past the order, for the line of sight and fillers
%     aod      double, M x S x 2: azimuth atan2(dy, dx) and elevation
%              atan2(dz, hypot(dx, dy)), in radians, of the direction in
%              which the path leaves the start (towards its first
%              reflection point, or the end); NaN for fillers
%     aoa      double, M x S x 2: the same of the direction from the end
%              back along the last segment, where the wave comes from;
%              NaN for fillers
%   A reflection coefficient of exactly 0 (an absorbing box, the material
%   vacuum) gives the gain 0; the path is not counted as blocked, and its
%   length is the whole path's (RAYEVAL gets the coefficient 1 there, so it
%   does not stop the path).
%
%   The frequency response.  The gains carry the carrier phase
%   exp(-2 pi j L / lambda) already: give RAYEVAL_CFR the carrier, so that
%   each path turns only by the offset from it,
%     H = rayeval_cfr(ch.length, ch.gain, [], fc + (-50:50) * 1e6, 'carrier', fc);
%   (fc the 'frequency' of the call); without 'carrier' the phase would
%   count twice.
%
%   Errors
%     As RAYEVAL_SPECULAR's, under this function's name, for example
%       'rayeval_trace: option 'order' must be 1, 2 or 3 (the highest number of reflections); got 4.'
%     and
%       'rayeval_trace: option 'workers' must be a whole number >= 1; got 0.'
%     An entry whose start equals its end has a line of sight of length 0,
%     whose gain is not finite; it is refused, after RAYEVAL_SPECULAR's
%     tests of the arguments and entries, with
%       'rayeval_trace: entry 2: the start equals the end (1, 2, 3) (a path of length 0 has no free-space gain).'
%
%   Warnings
%     A frequency outside a material's range gives RAYEVAL_SPECULAR's
%     warning rayeval_specular:frequency, a 'reflection' or
%     'groundreflection' of magnitude above 1 its warning
%     rayeval_specular:passive; both keep these identifiers here, also
%     when turned into errors.  The gain is RAYEVAL_GAIN's, and so are its
%     warnings, each at most once per call: rayeval_gain:units for a
%     'frequency' below 1 MHz (frequencies are in Hz: 3.5 GHz is 3.5e9),
%     rayeval_gain:nearfield with the number of paths shorter than a
%     wavelength (the far-field gain does not hold there).
%
%   Example
%     street = [-100 100  10 30  0 20;  -100 100  -30 -10  0 20];
%     ch = rayeval_trace(street, [-40; 0; 10], [40; 0; 1.5], 'ground', 0, 'order', 1);
%     power_dB = 10 * log10(abs(ch.gain) .^ 2)
%
%   Four rows: the line of sight (80.45 m, -81.44 dB at 3.5 GHz), the
%   ground reflection (faces -1, 80.82 m) and the two walls of the street
%   canyon, y = 10 (face 3: box 1, y = ymin) and y = -10 (face 10: box 2,
%   y = ymax), 82.90 m each; every reflection has the default coefficient
%   -1.
%
%   See also RAYEVAL_SPECULAR, RAYEVAL_GAIN, RAYEVAL_LOS, RAYEVAL, RAYEVAL_PARALLEL.

if nargin < 3
    error('rayeval_trace:arguments', ...
          'rayeval_trace: expected at least 3 arguments (boxes, starts, ends); got %d.', nargin);
end
workers = 1;
frequency = 3.5e9;
maxlength = Inf;
pass = {};
for k = 1:2:numel(varargin)
    name = varargin{k};
    if ischar(name) && size(name, 1) == 1 && strcmpi(name, 'workers') && k < numel(varargin)
        workers = varargin{k + 1};
        if ~isnumeric(workers) || ~isreal(workers) || ~isscalar(workers) || ~isfinite(workers) || ...
                workers < 1 || workers ~= fix(workers)
            error('rayeval_trace:workers', ...
                  'rayeval_trace: option ''workers'' must be a whole number >= 1; got %s.', rayeval_option_text(workers));
        end
        continue;
    end
    if ischar(name) && size(name, 1) == 1 && strcmpi(name, 'frequency') && k < numel(varargin)
        frequency = varargin{k + 1};
    end
    if ischar(name) && size(name, 1) == 1 && strcmpi(name, 'maxlength') && k < numel(varargin)
        maxlength = varargin{k + 1};
    end
    pass = [pass, varargin(k:min(k + 1, numel(varargin)))];
end
try
    [paths, scene, info] = rayeval_specular(boxes, starts, ends, pass{:});
catch err
    % The search's warnings keep their identifiers also when they were
    % turned into errors: they are rayeval_specular's, as the help says.
    prefix = 'rayeval_specular: ';
    warnings = {'rayeval_specular:frequency', 'rayeval_specular:passive'};
    if strncmp(err.message, prefix, numel(prefix)) && ~any(strcmp(err.identifier, warnings))
        error(strrep(err.identifier, 'rayeval_specular:', 'rayeval_trace:'), '%s', ...
              ['rayeval_trace: ' err.message(numel(prefix) + 1:end)]);
    end
    rethrow(err);
end
refuseZeroLength(starts, ends);
if isequal(size(starts), [1 3])
    starts = starts.';
end
if isequal(size(ends), [1 3])
    ends = ends.';
end
[M, width, S] = size(paths);
n = width - 1;
O = scene.O;

% One more scene point in every column, number 1: the entry's start with
% the coefficient 1, which the first row visits (RAYEVAL_LOS's line of
% sight); the reflection points move up by one.  A coefficient of exactly
% 0 would make RAYEVAL stop its path, so RAYEVAL gets 1 there and the
% gain is set to 0 afterwards.
if O + 1 > 65535
    error('rayeval_trace:points', ...
          'rayeval_trace: an entry has %d reflection points, more than the 65534 a path table can number beside the line of sight.', O);
end
if O + 1 > 255
    kind = 'uint16';
else
    kind = 'uint8';
end
numbers = double(paths(:, 2:end, :));
table = zeros(M + 1, n + 1, S, kind);
table(1, 2, :) = 1;
table(2:end, 2:end, :) = numbers + (numbers > 0);
absorbed = false(M, S);
pointsOut = nan(3, M + 1, S, n);
positions = reshape(scene.positions, 3, S * O);
for i = 1:n
    p = reshape(numbers(:, i, :), M, S);
    cells = find(p > 0);
    [~, k] = ind2sub([M, S], cells);
    k = reshape(k, [], 1);
    q = reshape(p(cells), [], 1);
    absorbed(cells) = absorbed(cells) | reshape(scene.coefficients(sub2ind([O, S], q, k)) == 0, size(cells));
    column = nan(3, M, S);
    column(:, cells) = positions(:, (q - 1) * S + k);
    pointsOut(:, 2:end, :, i) = column;
end
coefficients = [ones(1, S); scene.coefficients];
coefficients(coefficients == 0) = 1;
evalScene = struct('O', O + 1, 'positions', cat(3, reshape(starts, 3, S, 1), scene.positions), ...
                   'coefficients', coefficients);
if workers > 1
    [L, C] = rayeval_parallel(workers, table, evalScene, starts, ends, uint8(0), int32(1:S), ...
                              info.obstacles, 'progress', false);
else
    [L, C] = rayeval(table, evalScene, starts, ends, uint8(0), int32(1:S), info.obstacles);
end
L = reshape(L, M + 1, S);
C = reshape(C, M + 1, S);

% A line of sight longer than 'maxlength' is left out as the specular
% paths longer than it are: a filler, blocked or not.  Its length is the
% one RAYEVAL sums for it without boxes (a blocked one walked only part).
order = [zeros(1, S); info.order];
if maxlength < Inf && S > 0
    whole = rayeval(uint8([0 1]), struct('O', 1, 'positions', reshape(starts, 3, S, 1), ...
                                         'coefficients', ones(1, S)), ...
                    starts, ends, uint8(0), int32(1:S));
    order(1, reshape(whole, 1, S) > maxlength) = -1;
end
filler = order < 0;
blocked = C == 0 & ~filler;
C([false(1, S); absorbed]) = 0;
C(filler) = 0;
L(filler) = 0;
ch.length = L;
ch.delay = L / 299792458;
ch.gain = rayeval_gain(L, C, frequency);
ch.blocked = blocked;
ch.order = order;
ch.faces = cat(1, zeros(1, S, n, 'int32'), info.faces);
ch.points = pointsOut;

% Where each path leaves the start and where it arrives from.
first = repmat(reshape(ends, 3, 1, S), [1, M + 1, 1]);
last = repmat(reshape(starts, 3, 1, S), [1, M + 1, 1]);
for i = 1:n
    pointsHere = pointsOut(:, :, :, i);
    if i == 1
        pick = repmat(reshape(order >= 1, 1, M + 1, S), [3, 1, 1]);
        first(pick) = pointsHere(pick);
    end
    pick = repmat(reshape(order == i, 1, M + 1, S), [3, 1, 1]);
    last(pick) = pointsHere(pick);
end
ch.aod = angles(first - repmat(reshape(starts, 3, 1, S), [1, M + 1, 1]), filler);
ch.aoa = angles(last - repmat(reshape(ends, 3, 1, S), [1, M + 1, 1]), filler);
end

function refuseZeroLength(starts, ends)
% An entry whose start is its end has a line of sight of length 0, whose
% free-space gain is infinite.  Tested after RAYEVAL_SPECULAR, so that a
% call with other faults too gets its messages first, as the help
% promises, and the points are 3 x S (or 1 x 3) and finite.
if isequal(size(starts), [1 3])
    starts = starts.';
end
if isequal(size(ends), [1 3])
    ends = ends.';
end
k = find(all(starts == ends, 1), 1);
if ~isempty(k)
    p = starts(:, k);
    error('rayeval_trace:entry', ...
          'rayeval_trace: entry %d: the start equals the end (%s, %s, %s) (a path of length 0 has no free-space gain).', ...
          k, num2str(p(1)), num2str(p(2)), num2str(p(3)));
end
end

function a = angles(d, filler)
% M x S x 2: azimuth and elevation of the directions d (3 x M x S), as
% RAYEVAL_ANGLES gives them.
[~, M, S] = size(d);
a = reshape(rayeval_direction_angles(reshape(d, 3, M * S)), M, S, 2);
a(repmat(filler, [1, 1, 2])) = NaN;
end

%!shared street, tx, rx, ch
%! street = [-100 100 10 30 0 20; -100 100 -30 -10 0 20];
%! tx = [-40; 0; 10];
%! rx = [40; 0; 1.5];
%! ch = rayeval_trace (street, tx, rx, "ground", 0, "order", 1);

%!test
%! ## The street canyon with the ground: lengths, faces, angles, gains
%! assert (ch.order, [0; 1; 1; 1]);
%! assert (isequal (ch.faces, int32 ([0; -1; 3; 10])));
%! assert (! any (ch.blocked));
%! assert (ch.length, [sqrt(80^2 + 8.5^2); sqrt(80^2 + 11.5^2); sqrt(80^2 + 20^2 + 8.5^2) * [1; 1]], 1e-12);
%! assert (ch.delay, ch.length / 299792458);
%! c = [1; -1; -1; -1];
%! assert (isequal (ch.gain, rayeval_gain (ch.length, c, 3.5e9)));
%! ## the ground point of the two-ray model, and the wall points
%! assert (ch.points(:, 2, 1, 1), [-40 + 80 * 10 / 11.5; 0; 0], 1e-12);
%! assert (ch.points([1 3], 3, 1, 1), [0; 5.75], 1e-12);
%! assert (ch.points(2, 3:4, 1, 1), [10 -10], 1e-12);
%! assert (all (isnan (ch.points(:, 1, 1, 1))));
%! ## leaving the start towards the point, arriving from it
%! assert (ch.aod(:, 1, 1), [0; 0; atan2(10, 40); atan2(-10, 40)], 1e-12);
%! assert (ch.aod(:, 1, 2), [atan2(-8.5, 80); atan2(-10, 80 * 10 / 11.5); atan2(-4.25, hypot(40, 10)) * [1; 1]], 1e-12);
%! assert (ch.aoa(:, 1, 1), [pi; pi; pi - atan2(10, 40); -pi + atan2(10, 40)], 1e-12);
%! assert (ch.aoa(:, 1, 2), [atan2(8.5, 80); atan2(-1.5, 80 * 1.5 / 11.5); atan2(4.25, hypot(40, 10)) * [1; 1]], 1e-12);

%!test
%! ## Bit for bit the separate calls: rayeval_los on top of rayeval_specular's
%! ## paths evaluated by rayeval
%! st = [tx, [-20; 5; 25]];
%! en = [rx, [60; -3; 12]];
%! ch2 = rayeval_trace (street, st, en, "ground", 0, "order", 2, "material", "concrete", ...
%!                      "groundmaterial", "wood", "frequency", 2.4e9, "polarization", "TM");
%! [paths, scene, info] = rayeval_specular (street, st, en, "ground", 0, "order", 2, "material", "concrete", ...
%!                                          "groundmaterial", "wood", "frequency", 2.4e9, "polarization", "TM");
%! [Ll, Cl] = rayeval_los (st, en, info.obstacles);
%! [L, C] = rayeval (paths, scene, st, en, uint8 (0), int32 (1:2), info.obstacles);
%! assert (isequal (ch2.length, [Ll; L]));
%! assert (isequal (ch2.gain, rayeval_gain ([Ll; L], [Cl; C], 2.4e9)));
%! assert (isequal (ch2.order, [0 0; info.order]) && isequal (ch2.faces, [zeros(1, 2, 2, "int32"); info.faces]));
%! ## fillers: order -1, no angle, no point, gain and length 0
%! filler = ch2.order < 0;
%! assert (any (filler(:)));
%! assert (all (isnan (ch2.aod(repmat (filler, [1 1 2])))) && all (isnan (ch2.aoa(repmat (filler, [1 1 2])))));
%! assert (! any (isnan (ch2.aod(repmat (! filler, [1 1 2])))));
%! assert (all (ch2.gain(filler) == 0) && all (ch2.length(filler) == 0) && ! any (ch2.blocked(filler)));
%! ## order-2 points: two per row, NaN past the order
%! two = find (ch2.order == 2);
%! one = find (ch2.order == 1);
%! P = reshape (ch2.points, 3, [], 2);
%! assert (! any (isnan (P(:, two, 2)(:))) && all (isnan (P(:, one, 2)(:))));

%!test
%! ## A blocked line of sight, and an absorbing box that is no blocker
%! B = [street; -1 1 -1 1 0 30];
%! ch3 = rayeval_trace (B, tx, rx, "order", 1, "reflection", [-1; 0; -1]);
%! assert (ch3.blocked(1) && ch3.length(1) == 0 && ch3.gain(1) == 0);
%! wall2 = find (ch3.faces == 10);
%! assert (numel (wall2) == 1 && ! ch3.blocked(wall2) && ch3.gain(wall2) == 0);
%! assert (ch3.length(wall2), sqrt (80^2 + 20^2 + 8.5^2), 1e-12);

%!test
%! ## 'maxlength' bounds the line of sight too: one longer than the bound is
%! ## a filler, blocked or not; one no longer stays as it was.  A pillar at
%! ## y = 4..6 blocks the lines of sight of entries 2 and 4 (80.45 m and
%! ## 40.86 m long, as entries 1 and 3).
%! ch = rayeval_trace (street, tx, rx, "ground", 0, "order", 1, "maxlength", 50);
%! assert (isequal (ch.order, -1) && ch.length == 0 && ch.gain == 0 && ! ch.blocked);
%! B = [street; -1 1 4 6 0 30];
%! st = [-40 -40 -20 -20; 0 5 0 5; 10 10 10 10];
%! en = [40 40 20 20; 0 5 0 5; 1.5 1.5 1.5 1.5];
%! opts = {"ground", 0, "order", 1};
%! free = rayeval_trace (B, st, en, opts{:});
%! assert (isequal (free.order(1, :), [0 0 0 0]) && isequal (free.blocked(1, :), [false true false true]));
%! ch = rayeval_trace (B, st, en, opts{:}, "maxlength", 60);
%! assert (isequal (ch.order(1, :), [-1 -1 0 0]));
%! assert (isequal (ch.blocked(1, :), [false false false true]));
%! assert (isequal (ch.length(1, :), [0 0 free.length(1, 3) 0]));
%! assert (isequal (ch.delay(1, :), ch.length(1, :) / 299792458));
%! assert (isequal (ch.gain(1, :), [0 0 free.gain(1, 3) 0]));
%! assert (isequal (ch.faces(1, :, :), zeros (1, 4, 1, "int32")) && all (isnan (ch.points(:))(1:3)));
%! assert (all (isnan (ch.aod(1, 1:2, :)(:))) && all (isnan (ch.aoa(1, 1:2, :)(:))));
%! assert (isequal (ch.aod(1, 3:4, :), free.aod(1, 3:4, :)) && isequal (ch.aoa(1, 3:4, :), free.aoa(1, 3:4, :)));
%! ## the reflections are rayeval_specular's under the same bound
%! [~, ~, info] = rayeval_specular (B, st, en, opts{:}, "maxlength", 60);
%! assert (isequal (ch.order(2:end, :), info.order) && all (ch.length(ch.order > 0) <= 60));
%! ## a bound of exactly the length keeps the line of sight
%! ch = rayeval_trace (B, st(:, 1), en(:, 1), opts{:}, "MaxLength", free.length(1, 1));
%! assert (ch.order(1) == 0 && isequal (ch.gain(1), free.gain(1, 1)));

%!test
%! ## RAYEVAL_GAIN's warnings come through, each once per call with its
%! ## count: 'frequency' 3.5 (GHz meant), a receiver 5 cm from the start
%! ## (closer than the wavelength of 8.6 cm at 3.5 GHz); none for the street
%! u = "rayeval_gain:units";
%! n = "rayeval_gain:nearfield";
%! cases = {
%!   ## arguments, warnings, count of near cells
%!   {street, tx, rx, "ground", 0, "order", 1}, {}, 0
%!   {street, tx, rx, "ground", 0, "order", 1, "frequency", 3.5}, {u, n}, 4
%!   {street, tx, tx + [0.05; 0; 0], "order", 1}, {n}, 1
%!   {street, [tx tx], [rx tx - [0; 0; 0.08]], "order", 1, "frequency", 3.5e9}, {n}, 1
%! };
%! state = warning ();
%! for t = 1:rows (cases)
%!   [args, want, near] = cases{t, :};
%!   ids = {};
%!   for id = {u, n}
%!     warning ("off", "all");
%!     warning ("on", id{1});
%!     lastwarn ("");
%!     out = evalc ("rayeval_trace (args{:});");
%!     [msg, got] = lastwarn ();
%!     if (! isempty (got))
%!       ids{end + 1} = got;
%!       assert (numel (strfind (out, "warning: rayeval_gain: ")) == 1, "case %d: %s more than once", t, got);
%!       if (strcmp (got, n))
%!         lead = sprintf ("^rayeval_gain: %d cells have a path shorter than a wavelength ", near);
%!         assert (! isempty (regexp (msg, lead, "once")), "case %d: %s", t, msg);
%!       endif
%!     endif
%!   endfor
%!   warning (state);
%!   assert (isequal (ids, want), "case %d: %s", t, strjoin (ids, ", "));
%! endfor

%!test
%! ## Errors carry this function's name
%! cases = {
%!   {street, tx, rx, "order", 4},     "^rayeval_trace: option 'order' must be 1, 2 or 3"
%!   {street, tx, rx, "workers", 0},   "^rayeval_trace: option 'workers' must be a whole number >= 1; got 0\\.$"
%!   {street, tx, rx, "workers", 1.5}, "option 'workers' must be a whole number"
%!   {street, tx, rx, "frequency", -1}, "^rayeval_trace: option 'frequency' must be a finite real double > 0"
%!   {street, tx, [0; 20; 5]},         "^rayeval_trace: entry 1: the end .* lies inside or on box 1"
%!   {street, [tx tx], [rx tx]},       "^rayeval_trace: entry 2: the start equals the end \\(-40, 0, 10\\) \\(a path of length 0 has no free-space gain\\)\\.$"
%!   {street, [1.5 -2 3], [1.5; -2; 3], "order", 1}, "^rayeval_trace: entry 1: the start equals the end \\(1\\.5, -2, 3\\)"
%!   {street, tx},                     "^rayeval_trace: expected at least 3 arguments"
%! };
%! for k = 1:rows (cases)
%!   try
%!     rayeval_trace (cases{k, 1}{:});
%!     error ("case %d was accepted", k);
%!   catch err
%!     assert (! isempty (regexp (err.message, cases{k, 2}, "once")), "case %d: %s", k, err.message);
%!   end_try_catch
%! endfor

%!test
%! ## The search's warnings, made errors, keep rayeval_specular's identifiers
%! cases = {
%!   "rayeval_specular:frequency", {"material", "brick", "frequency", 60e9}
%!   "rayeval_specular:passive",   {"reflection", 1.5}
%!   "rayeval_specular:passive",   {"ground", 0, "groundreflection", -2}
%! };
%! for k = 1:rows (cases)
%!   state = warning ("query", cases{k, 1});
%!   warning ("error", cases{k, 1});
%!   try
%!     rayeval_trace (street, tx, rx, "order", 1, cases{k, 2}{:});
%!     err = [];
%!   catch err
%!   end_try_catch
%!   warning (state.state, cases{k, 1});
%!   assert (! isempty (err), "case %d gave no warning", k);
%!   assert (err.identifier, cases{k, 1});
%! endfor

%!demo
%! ## A street canyon between two rows of buildings, a transmitter 10 m up
%! ## and a receiver 1.5 m up, 80 m apart: every path with its reflections,
%! ## length, delay, power and where it arrives from.
%! street = [-100 100  10 30  0 20;  -100 100  -30 -10  0 20];
%! ch = rayeval_trace (street, [-40; 0; 10], [40; 2; 1.5], "ground", 0, ...
%!                     "material", "concrete", "groundmaterial", "medium-dry-ground");
%! kept = find (ch.order >= 0 & ch.gain != 0);
%! printf ("order  faces          length (m)  delay (ns)  power (dB)  AoA az/el (deg)\n");
%! for i = kept.'
%!   printf ("%5d  %-13s  %10.3f  %10.2f  %10.1f  %7.1f %6.1f\n", ch.order(i), ...
%!           mat2str (squeeze (ch.faces(i, 1, :)).'), ch.length(i), ch.delay(i) * 1e9, ...
%!           20 * log10 (abs (ch.gain(i))), ch.aoa(i, 1, 1) * 180 / pi, ch.aoa(i, 1, 2) * 180 / pi);
%! endfor

%!demo
%! ## The coverage map of a street grid (see rayeval_coverage_demo): about
%! ## 4,800 receivers, their channels from one call, drawn and shown.
%! outdir = tempname ();
%! close ("all");
%! r = rayeval_coverage_demo (outdir);
%! figure ();
%! imshow (imread (r.file));
%! title (sprintf ("%d receivers, %d specular paths", columns (r.receivers), r.paths));
