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
%   'frequency', free space between isotropic antennas; with 'txantenna'
%   and 'rxantenna' it is the field's, both patterns and both
%   polarizations through every reflection (below).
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
%     'diffraction'  K, 0 or 1: the most edge diffractions per path.  0
%                (default): the line of sight and the specular paths
%                alone, the result bit for bit as without the option.  1:
%                also the D paths, start -> one box edge -> end, without
%                reflections (Diffraction, below); the paths that combine
%                a diffraction with a reflection (RD, DR) or two
%                diffractions (DD) are not yet included, and K = 2 is
%                refused for now.
%   The field of a path (antennas and velocities; without them the result
%   is as described below, bit for bit):
%     'txantenna'   the transmitter's antenna, a struct of RAYEVAL_ANTENNA
%     'rxantenna'   the receiver's; both or none: h depends on the
%                   polarization at both ends, and an isotropic end has
%                   none of its own (give rayeval_antenna('isotropic', 'V'),
%                   'H' or 'VH'), so one without the other is an error.
%                   With them the field is carried through every
%                   reflection with both Fresnel coefficients at the path's
%                   own angle (RAYEVAL_SPECULAR's info.rte and info.rtm), so
%                   'polarization', the scalar road's, is refused beside
%                   them.  The conventions (global frame, theta_hat and
%                   phi_hat, the directions d and a, free space, the
%                   reflection rule, the port coefficient, elements and
%                   where the plane-wave form holds) are written out in the
%                   help of RAYEVAL_ANTENNA.
%     'txvelocity'  the transmitter's velocity, m/s: 3 x 1 for every
%                   entry or 3 x S, one column per entry (default: still)
%     'rxvelocity'  the receiver's, likewise.  Either adds ch.doppler; the
%                   boxes and the ground stand still.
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
%   With 'txantenna' and 'rxantenna' (Nt and Nr ports), further
%     transfer  complex double, 2 x 2 x M x S: maps [F_theta; F_phi] at
%               departure (on theta_hat(d), phi_hat(d)) to [E_theta;
%               E_phi] at arrival (on theta_hat(a), phi_hat(a)), every
%               reflection, free space and phase included; 0 for blocked
%               paths and fillers
%     h         complex double, Nr x Nt x M x S: h(r, t, i, s) = F_r(a) .
%               (transfer * F_t(d)), receive port r, transmit port t, the
%               plain dot product (no conjugate); 0 for blocked paths and
%               fillers
%     gain      when both antennas have one port: h, M x S (it replaces the
%               scalar gain above, which takes one polarization per
%               reflection); with more ports the field gain is left out
%               (take h)
%   and with 'txvelocity' or 'rxvelocity' (with or without antennas)
%     doppler   double, M x S: the Doppler shift in Hz, -(f / c) dL/dt =
%               (f / c) (d . vt + a . vr), f = 'frequency'; NaN for fillers
%               (a blocked path has its own).  Without a velocity there is
%               no field doppler.
%   With 'diffraction' 1, further (for every row)
%     interactions  int32, M x S x n: the face, ground and edge codes of
%               each path in path order, 0 past its end: for the line of
%               sight and the specular paths their faces, for a D path
%               the edge code -(1 + 12 (b - 1) + e) of edge e of box b
%               (the numbering of the edges is below)
%     diffractions  double, M x S: the edge diffractions of each path, 1
%               for a D path, 0 for the others and fillers
%   and the D paths are rows below the specular ones of their entry, with
%   order 0 (order counts reflections), faces 0, points(:, i, s, 1) the
%   diffraction point Q, and the angles, gain, transfer, h and doppler of
%   the path start -> Q -> end.
%
%   Diffraction.  The edges of box b are numbered by their axis, x first:
%   1 (ymin, zmin), 2 (ymax, zmin), 3 (ymin, zmax), 4 (ymax, zmax) along
%   x; 5 (xmin, zmin), 6 (xmax, zmin), 7 (xmin, zmax), 8 (xmax, zmax)
%   along y; 9 (xmin, ymin), 10 (xmax, ymin), 11 (xmin, ymax), 12 (xmax,
%   ymax) along z.  An edge in the ground plane (or below it) does not
%   diffract, nor the part of an upright edge below the ground, nor the
%   part of an edge where another box touching it covers its wedge (lying
%   flush against one of its faces, or beyond it across the edge).  For a
%   D path the diffraction point Q obeys Keller's law (the incoming and
%   outgoing segments make equal angles with the edge): with rho_s and
%   rho_e the distances of start and end from the edge's line, across it,
%   Q's coordinate along the edge is start + (end - start) rho_s / (rho_s
%   + rho_e) (the unfolded path is straight).  Q lies on the closed edge
%   (a piece of it that diffracts), both ends lie outside the box's
%   closed quarter-space at the edge (the path goes round the wedge; an end
%   in the plane of one of the edge's faces grazes it and has no D path
%   off that edge), and no box
%   blocks the path as RAYEVAL decides it; a D path longer than
%   'maxlength' is left out.  Q is moved off its edge along the outward
%   bisector by RAYEVAL_SPECULAR's rule for reflection points, on both
%   axes across the edge (c + k u outwards, k = 1, 2, 4, ..., 1024), with
%   the same bound on the move.  The coefficient is the uniform theory of
%   diffraction (Kouyoumjian and Pathak, 1974) for the wedge of exterior
%   angle 3 pi / 2, the faces by Luebbers' heuristic in the form of
%   Recommendation ITU-R P.526: Ds (soft) and Dh (hard) at phi' and phi,
%   the angles of start and end about the edge from face 0, the face on
%   the start's side (phi' <= 3 pi / 4), through the wedge's exterior;
%   beta0 the angle between the incoming segment and the edge; L = s s' /
%   (s + s') sin(beta0)^2, s' = |Q - start|, s = |end - Q|.  The faces'
%   coefficients are the box's: with 'material' its Fresnel coefficients
%   (TE for soft, TM for hard) at the true 3-D angles of incidence, with
%   'reflection' rho the constant rho for soft and -rho for hard (the
%   default -1 is the perfect conductor).  The field at Q is the line of
%   sight's, F_t(d) lambda / (4 pi s') exp(-2i pi s' / lambda), d along
%   start -> Q, and beyond the edge
%     E_d = [(E_i . beta0')(-Ds) beta0 + (E_i . phi')(-Dh) phi] sqrt(s' / (s (s + s'))) exp(-2i pi s / lambda)
%   with the edge-fixed unit vectors phi' = -(e x s') / |e x s'|, beta0' =
%   phi' x s', phi = (e x s) / |e x s|, beta0 = phi x s (e along the
%   edge, s' and s the unit directions of the incoming and the outgoing
%   segment): so transfer and h.  Without antennas the gain of a D path is
%   the scalar one of an isotropic source, D lambda / (4 pi s') sqrt(s' /
%   (s (s + s'))) exp(-2i pi (s + s') / lambda), D = Ds for 'polarization'
%   'TE' (the default: the electric field along a vertical edge) and Dh
%   for 'TM'.  At the shadow boundary of the incident field the D path is
%   half the line of sight (-6 dB), which is blocked there, so the total
%   is continuous across it.  With lossy faces Luebbers' heuristic is not
%   reciprocal (face 0 takes the start's angle); with constant faces
%   swapping the ends gives the same coefficient.
%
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
%     and
%       'rayeval_trace: option 'diffraction' must be 0, 1 or 2 (the most edge diffractions per path); got 3.'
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
%   With vertical half-wave dipoles at both ends instead (the field road),
%     V = rayeval_antenna('halfwave', 'V');
%     ch = rayeval_trace(street, [-40; 0; 10], [40; 0; 1.5], 'ground', 0, 'order', 1, ...
%                        'txantenna', V, 'rxantenna', V, 'rxvelocity', [10; 0; 0]);
%     dipoles_dB = 10 * log10(abs(ch.gain) .^ 2)
%   the ground path takes R_TM = +1 of the perfect conductor (the vertical
%   field keeps its sign there), the walls R_TE = -1, and each path gains
%   both dipoles' patterns: -77.29, -77.44, -77.54 and -77.54 dB; the
%   receiver, moving away at 10 m/s, sees ch.doppler = -116.09 Hz on the
%   line of sight (10 m/s cos(6.06 degrees) / lambda).
%
%   See also RAYEVAL_ANTENNA, RAYEVAL_CHANNEL, RAYEVAL_SPECULAR, RAYEVAL_GAIN, RAYEVAL_LOS, RAYEVAL, RAYEVAL_PARALLEL.

if nargin < 3
    error('rayeval_trace:arguments', ...
          'rayeval_trace: expected at least 3 arguments (boxes, starts, ends); got %d.', nargin);
end
workers = 1;
frequency = 3.5e9;
maxlength = Inf;
pass = {};
field = struct('txantenna', [], 'rxantenna', [], 'txvelocity', [], 'rxvelocity', []);
given = struct('txantenna', false, 'rxantenna', false, 'txvelocity', false, 'rxvelocity', false);
polarization = false;
diffraction = 0;
scalarKind = 'TE';
faceReflection = -1;
groundPlane = [];
for k = 1:2:numel(varargin)
    name = varargin{k};
    if ischar(name) && size(name, 1) == 1 && strcmpi(name, 'diffraction') && k < numel(varargin)
        diffraction = varargin{k + 1};
        if ~isnumeric(diffraction) || ~isreal(diffraction) || ~isscalar(diffraction) || ...
                ~isfinite(diffraction) || diffraction < 0 || diffraction > 2 || diffraction ~= fix(diffraction)
            error('rayeval_trace:diffraction', ...
                  ['rayeval_trace: option ''diffraction'' must be 0, 1 or 2 (the most edge diffractions per ' ...
                   'path); got %s.'], rayeval_option_text(diffraction));
        end
        if diffraction == 2
            error('rayeval_trace:diffraction', ...
                  ['rayeval_trace: option ''diffraction'' 2 is not built yet: paths over two edges (DD) are ' ...
                   'not found; take 0 or 1.']);
        end
        diffraction = double(diffraction);
        continue;
    end
    if ischar(name) && size(name, 1) == 1 && k < numel(varargin)
        if strcmpi(name, 'polarization') && ischar(varargin{k + 1})
            scalarKind = upper(varargin{k + 1});
        elseif strcmpi(name, 'reflection')
            faceReflection = varargin{k + 1};
        elseif strcmpi(name, 'ground')
            groundPlane = varargin{k + 1};
        end
    end
    if ischar(name) && size(name, 1) == 1 && any(strcmpi(name, fieldnames(field)))
        own = lower(name);
        if k == numel(varargin)
            error('rayeval_trace:options', 'rayeval_trace: option ''%s'' has no value after it.', own);
        end
        field.(own) = varargin{k + 1};
        given.(own) = true;
        continue;
    end
    if ischar(name) && size(name, 1) == 1 && strcmpi(name, 'polarization')
        polarization = true;
    end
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
antennas = given.txantenna || given.rxantenna;
checkAntennas(field, given, polarization);
try
    [paths, scene, info] = rayeval_specular(boxes, starts, ends, pass{:});
catch err
    % The search's warnings keep their identifiers also when they were
    % turned into errors: they are rayeval_specular's, as the help says.
    prefix = 'rayeval_specular: ';
    warnings = {'rayeval_specular:frequency', 'rayeval_specular:passive'};
    if strncmp(err.message, prefix, numel(prefix)) && ~any(strcmp(err.identifier, warnings))
        message = ['rayeval_trace: ' err.message(numel(prefix) + 1:end)];
        % The search lists its own options; this function takes more.
        message = strrep(message, 'frequency, polarization and progress.', ...
                         ['frequency, polarization, progress, workers, diffraction, txantenna, rxantenna, ' ...
                          'txvelocity and rxvelocity.']);
        error(strrep(err.identifier, 'rayeval_specular:', 'rayeval_trace:'), '%s', message);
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
S = size(starts, 2);
vt = readVelocity(field.txvelocity, given.txvelocity, 'txvelocity', S);
vr = readVelocity(field.rxvelocity, given.rxvelocity, 'rxvelocity', S);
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
if diffraction > 0
    ch.interactions = ch.faces;
    ch.diffractions = zeros(M + 1, S);
end
if ~antennas && ~given.txvelocity && ~given.rxvelocity
    if diffraction > 0
        ch = addDiffraction(ch, info, groundPlane, starts, ends, workers, frequency, maxlength, scalarKind, ...
                            faceReflection, field, given, vt, vr);
    end
    return;
end

% The field of every path that is no filler, through its reflections
% (RAYEVAL_FIELD_TRANSFER); a blocked one has its directions (and so its
% Doppler shift) but carries no field.  Each path's values depend on that
% path alone, so the 'workers' road, which changes only how RAYEVAL's
% lengths were got, gives the same bits.
K = (M + 1) * S;
cells = find(~filler(:)).';
entryOf = ceil(cells / (M + 1));
lambda = 299792458 / frequency;
pointsHere = reshape(ch.points, 3, K, n);
pointsHere = pointsHere(:, cells, :);
facesHere = double(reshape(ch.faces, K, n));
facesHere = facesHere(cells, :);
rte = reshape(cat(1, zeros(1, S, n), info.rte), K, n);
rtm = reshape(cat(1, zeros(1, S, n), info.rtm), K, n);
[T, d, a] = rayeval_field_transfer(starts(:, entryOf), pointsHere, ends(:, entryOf), order(cells), ...
                                   faceNormals(facesHere), rte(cells, :), rtm(cells, :), lambda);
if given.txvelocity || given.rxvelocity
    doppler = nan(M + 1, S);
    doppler(cells) = rayeval_path_doppler(d, a, vt(:, entryOf), vr(:, entryOf), frequency);
end
if antennas
    A = field.txantenna;
    B = field.rxantenna;
    carried = ~blocked(cells);
    live = cells(carried);
    transfer = complex(zeros(2, 2, K));
    transfer(:, :, live) = T(:, :, carried);
    h = complex(zeros(B.ports, A.ports, K));
    if ~isempty(live)
        Ft = rayeval_antenna_field(A, d(:, carried), lambda);
        Fr = rayeval_antenna_field(B, a(:, carried), lambda);
        h(:, :, live) = rayeval_port_coefficients(Fr, T(:, :, carried), Ft);
    end
    % A path of coefficient 0 (an absorbing box) arrives with no field and
    % keeps its h of 0 from the product itself.
    ch.transfer = reshape(transfer, 2, 2, M + 1, S);
    ch.h = reshape(h, B.ports, A.ports, M + 1, S);
    if A.ports == 1 && B.ports == 1
        ch.gain = reshape(h, M + 1, S);
    else
        ch = rmfield(ch, 'gain');
    end
end
if given.txvelocity || given.rxvelocity
    ch.doppler = doppler;
end
if diffraction > 0
    ch = addDiffraction(ch, info, groundPlane, starts, ends, workers, frequency, maxlength, scalarKind, ...
                        faceReflection, field, given, vt, vr);
end
end

function ch = addDiffraction(ch, info, z0, starts, ends, workers, frequency, maxlength, kind, rho, field, ...
                             given, vt, vr)
% The D paths (start, one edge, end) below the other rows of each entry:
% found by RAYEVAL_DIFFRACTION_POINTS, evaluated by RAYEVAL with the boxes
% (Q a scene point of coefficient 1), kept where no box blocks them and
% no longer than 'maxlength'.  Each path's values depend on that path
% alone, so the 'workers' road gives the same bits.
S = size(starts, 2);
if S == 0
    return;
end
N = numel(info.permittivity);
lambda = 299792458 / frequency;
D = rayeval_diffraction_points(info.obstacles, N, z0, starts, ends);
K = numel(D.entry);
count = accumarray([reshape(D.entry, [], 1); S], [ones(K, 1); 0]).';
Md = max([0, count]);
slot = rankInEntry(D.entry);
if Md > 255
    table = zeros(Md, 2, S, 'uint16');
else
    table = zeros(Md, 2, S, 'uint8');
end
positions = repmat(reshape(starts, 3, S, 1), [1, 1, max(Md, 1)]);
cellsD = sub2ind([Md, S], slot, D.entry);
table(sub2ind([Md, 2, S], slot, 2 * ones(1, K), D.entry)) = slot;
positions = reshape(positions, 3, S * max(Md, 1));
positions(:, (slot - 1) * S + D.entry) = D.point;
scene = struct('O', max(Md, 1), 'positions', reshape(positions, 3, S, max(Md, 1)), 'coefficients', ones(max(Md, 1), S));
if Md == 0
    L = zeros(0, S);
    C = zeros(0, S);
elseif workers > 1
    [L, C] = rayeval_parallel(workers, table, scene, starts, ends, uint8(0), int32(1:S), info.obstacles, ...
                              'progress', false);
else
    [L, C] = rayeval(table, scene, starts, ends, uint8(0), int32(1:S), info.obstacles);
end
L = reshape(L, Md, S);
C = reshape(C, Md, S);
% The geometry of the wedge at Q on the edge (Keller's point, not the
% moved one): s' and s, beta0 between the incoming segment and the edge.
Ss = starts(:, D.entry);
Es = ends(:, D.entry);
toQ = D.exact - Ss;
fromQ = Es - D.exact;
sp = sqrt(sum(toQ .^ 2, 1));
s = sqrt(sum(fromQ .^ 2, 1));
along = sum(toQ .* D.edge, 1);
rs = sqrt(sum((toQ - D.edge .* repmat(along, 3, 1)) .^ 2, 1));
beta0 = atan2(rs, along);
Lp = s .* sp ./ (s + sp) .* sin(beta0) .^ 2;
keep = C(cellsD) ~= 0 & L(cellsD) <= maxlength;
Ds = complex(zeros(1, K));
Dh = Ds;
eta = info.permittivity(D.box);
eta = reshape(eta, 1, []);
if isscalar(rho)
    rho = rho * ones(max(N, 1), 1);
end
rhoBox = reshape(rho(D.box), 1, []);
material = ~isnan(eta);
constant = ~material;
if any(keep & material)
    w = keep & material;
    [Ds(w), Dh(w)] = rayeval_utd_wedge(1.5, D.phi(w), D.phip(w), beta0(w), Lp(w), lambda, 'permittivity', ...
                                       eta(w), eta(w));
end
if any(keep & constant)
    w = keep & constant;
    [Ds(w), Dh(w)] = rayeval_utd_wedge(1.5, D.phi(w), D.phip(w), beta0(w), Lp(w), lambda, 'reflection', ...
                                       rhoBox(w), rhoBox(w));
end
% The incident field at Q of an isotropic unit source, lambda / (4 pi s')
% exp(-2i pi s' / lambda) (the line of sight's normalisation), and the
% spreading beyond the edge.
spread = lambda ./ (4 * pi * sp) .* sqrt(sp ./ (s .* (s + sp))) .* exp(-2i * pi * (sp + s) / lambda);

% The rows kept, packed per entry.
kept = find(keep);
countKept = accumarray([reshape(D.entry(kept), [], 1); S], [ones(numel(kept), 1); 0]).';
R = max([0, countKept]);
row = rankInEntry(D.entry(kept));
M0 = size(ch.length, 1);
n = size(ch.faces, 3);
at = sub2ind([R, S], row, D.entry(kept));
add = zeros(R, S);
lengthD = add;
lengthD(at) = L(cellsD(kept));
gainD = complex(add);
if strcmp(kind, 'TM')
    gainD(at) = Dh(kept) .* spread(kept);
else
    gainD(at) = Ds(kept) .* spread(kept);
end
orderD = -ones(R, S);
orderD(at) = 0;
diffD = add;
diffD(at) = 1;
codes = zeros(R, S, n, 'int32');
codes(at) = D.code(kept);
pointsD = nan(3, R, S, n);
P1 = nan(3, R * S);
P1(:, at) = D.point(:, kept);
pointsD(:, :, :, 1) = reshape(P1, 3, R, S);
ch.length = [ch.length; lengthD];
ch.delay = ch.length / 299792458;
ch.blocked = [ch.blocked; false(R, S)];
ch.order = [ch.order; orderD];
ch.faces = cat(1, ch.faces, zeros(R, S, n, 'int32'));
ch.points = cat(2, ch.points, pointsD);
d = nan(3, R * S);
a = nan(3, R * S);
d(:, at) = toQ(:, kept) ./ repmat(sp(kept), 3, 1);
a(:, at) = -fromQ(:, kept) ./ repmat(s(kept), 3, 1);
ch.aod = [ch.aod; angles(reshape(d, 3, R, S), orderD < 0)];
ch.aoa = [ch.aoa; angles(reshape(a, 3, R, S), orderD < 0)];
ch.interactions = cat(1, ch.interactions, codes);
ch.diffractions = [ch.diffractions; diffD];
antennas = given.txantenna;
if ~antennas
    ch.gain = [ch.gain; gainD];
end
if given.txvelocity || given.rxvelocity
    dopplerD = nan(R, S);
    entry = D.entry(kept);
    dopplerD(at) = rayeval_path_doppler(d(:, at), a(:, at), vt(:, entry), vr(:, entry), frequency);
    ch.doppler = [ch.doppler; dopplerD];
end
if antennas
    A = field.txantenna;
    B = field.rxantenna;
    % The edge-fixed unit vectors of the incident and the diffracted ray,
    % and the dyadic -Ds beta0 beta0' - Dh phi phi' between them, on the
    % departure's and the arrival's theta_hat, phi_hat.
    e = D.edge(:, kept);
    ui = d(:, at);
    ud = -a(:, at);
    pp = -cross3(e, ui);
    pp = pp ./ repmat(sqrt(sum(pp .^ 2, 1)), 3, 1);
    bp = cross3(pp, ui);
    pd = cross3(e, ud);
    pd = pd ./ repmat(sqrt(sum(pd .^ 2, 1)), 3, 1);
    bd = cross3(pd, ud);
    [td, fd] = rayeval_theta_phi(ui);
    [ta, fa] = rayeval_theta_phi(a(:, at));
    Kk = numel(kept);
    T = complex(zeros(2, 2, Kk));
    ds = Ds(kept) .* spread(kept);
    dh = Dh(kept) .* spread(kept);
    outs = {ta, fa};
    ins = {td, fd};
    for i = 1:2
        for j = 1:2
            T(i, j, :) = reshape(-ds .* sum(outs{i} .* bd, 1) .* sum(bp .* ins{j}, 1) ...
                                 - dh .* sum(outs{i} .* pd, 1) .* sum(pp .* ins{j}, 1), 1, 1, Kk);
        end
    end
    transfer = complex(zeros(2, 2, R * S));
    transfer(:, :, at) = T;
    h = complex(zeros(B.ports, A.ports, R * S));
    if Kk > 0
        Ft = rayeval_antenna_field(A, ui, lambda);
        Fr = rayeval_antenna_field(B, a(:, at), lambda);
        h(:, :, at) = rayeval_port_coefficients(Fr, T, Ft);
    end
    ch.transfer = cat(3, ch.transfer, reshape(transfer, 2, 2, R, S));
    ch.h = cat(3, ch.h, reshape(h, B.ports, A.ports, R, S));
    if isfield(ch, 'gain')
        ch.gain = reshape(ch.h, size(ch.length));
    end
end
end

function rank = rankInEntry(entry)
% 1, 2, ... along each run of equal entries (the entries come sorted).
K = numel(entry);
if K == 0
    rank = zeros(1, 0);
    return;
end
first = [true, entry(2:end) ~= entry(1:end - 1)];
at = 1:K;
lead = at(first);
rank = at - lead(cumsum(first)) + 1;
end

function w = cross3(u, v)
w = [u(2, :) .* v(3, :) - u(3, :) .* v(2, :); ...
     u(3, :) .* v(1, :) - u(1, :) .* v(3, :); ...
     u(1, :) .* v(2, :) - u(2, :) .* v(1, :)];
end

function checkAntennas(field, given, polarization)
% Both antennas or none; 'polarization' names the scalar road, which the
% antennas replace.
names = {'txantenna', 'rxantenna'};
for k = 1:2
    if given.(names{k})
        if polarization
            error('rayeval_trace:polarization', ...
                  ['rayeval_trace: options ''polarization'' and ''%s'' exclude each other: the antennas'' ' ...
                   'polarizations are carried through every reflection (leave ''polarization'' out).'], names{k});
        end
        rayeval_check_antenna('rayeval_trace', names{k}, field.(names{k}));
        other = names{3 - k};
        if ~given.(other)
            error(['rayeval_trace:' other], ...
                  ['rayeval_trace: option ''%s'' needs ''%s'' too: h depends on the polarization at both ends ' ...
                   '(an isotropic receiving or transmitting end is rayeval_antenna(''isotropic'', ''V''), ''H'' or ''VH'').'], ...
                  names{k}, other);
        end
    end
end
end

function v = readVelocity(v, isGiven, name, S)
% 3 x S, m/s: the velocity given (3 x 1 for every entry, or 3 x S), or 0.
if ~isGiven
    v = zeros(3, S);
    return;
end
if ~isa(v, 'double') || issparse(v) || ~isreal(v) || ~(isequal(size(v), [3 1]) || isequal(size(v), [3 S])) ...
        || ~all(isfinite(v(:)))
    error(['rayeval_trace:' name], ...
          'rayeval_trace: option ''%s'' must be a real finite double 3 x 1 or 3 x %d (m/s, one column per entry); got %s.', ...
          name, S, rayeval_option_text(v));
end
if size(v, 2) == 1
    v = repmat(v, 1, S);
end
end

function normals = faceNormals(faces)
% 3 x K x n: the outward unit normal of each face code (K x n): face j of
% a box lies across axis ceil(j / 2), on its low side for odd j; the
% ground's normal is +z; 0 where no face is (past a path's order).
[K, n] = size(faces);
normals = zeros(3, K, n);
box = faces > 0;
j = faces - 6 * floor((faces - 1) / 6);
axis = ceil(j / 2);
side = 2 * (mod(j, 2) == 0) - 1;
for c = 1:3
    normals(c, :, :) = reshape(box .* (axis == c) .* side + (c == 3) * (faces < 0), 1, K, n);
end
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
%!   {street, tx, rx, "colour", 1},    "^rayeval_trace: unknown option 'colour'; the options are order, .*, progress, workers, diffraction, txantenna, rxantenna, txvelocity and rxvelocity\\.$"
%!   {street, tx, rx, "diffraction", 3}, "^rayeval_trace: option 'diffraction' must be 0, 1 or 2 \\(the most edge diffractions per path\\); got 3\\.$"
%!   {street, tx, rx, "diffraction", 0.5}, "^rayeval_trace: option 'diffraction' must be 0, 1 or 2"
%!   {street, tx, rx, "diffraction", -1}, "^rayeval_trace: option 'diffraction' must be 0, 1 or 2"
%!   {street, tx, rx, "diffraction", "1"}, "^rayeval_trace: option 'diffraction' must be 0, 1 or 2"
%!   {street, tx, rx, "diffraction", 2}, "^rayeval_trace: option 'diffraction' 2 is not built yet: paths over two edges \\(DD\\)"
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

%!shared lambda, iso, fs
%! lambda = 299792458 / 3.5e9;
%! iso = @(p) rayeval_antenna ("isotropic", p);
%! ## free space over the length L, as the conventions write it
%! fs = @(L) lambda ./ (4 * pi * L) .* exp (-2i * pi * L / lambda);

%!test
%! ## Line of sight between isotropic antennas: V to V is the free-space
%! ## gain (RAYEVAL_GAIN's bits), H to H its negative (phi_hat(-d) =
%! ## -phi_hat(d)), the cross-polar pairs nothing
%! st = [0 0 5; 0 0 5; 0 0 5].';
%! en = [10 0 5; 3 4 -2; 0.5 -20 40].';
%! free = rayeval_trace (zeros (0, 6), st, en, "order", 1);
%! L = free.length(1, :);
%! cases = {
%!   ## transmitter, receiver, h of the line of sight
%!   "V", "V", free.gain(1, :)
%!   "H", "H", -free.gain(1, :)
%!   "V", "H", zeros(1, 3)
%!   "H", "V", zeros(1, 3)
%! };
%! for t = 1:rows (cases)
%!   ch = rayeval_trace (zeros (0, 6), st, en, "order", 1, "txantenna", iso (cases{t, 1}), "rxantenna", iso (cases{t, 2}));
%!   if (any (cases{t, 3}))
%!     assert (isequal (ch.gain(1, :), cases{t, 3}), "case %d", t);
%!     assert (abs (abs (ch.gain(1, :)) ./ (lambda ./ (4 * pi * L)) - 1) <= 2 * eps, "case %d", t);
%!   else
%!     assert (abs (ch.gain(1, :)) < 1e-15 * lambda ./ (4 * pi * L), "case %d", t);
%!   endif
%!   assert (isequal (size (ch.h), [1 1 1 3]) && isequal (ch.gain, reshape (ch.h, 1, 3)));
%! endfor

%!test
%! ## Isotropic antennas over a ground of medium dry ground, 1 m to 10 km
%! ## apart: the ground path is R_TM at its angle times free space for V
%! ## (the classic two-ray model with vertical polarization), -R_TE for H
%! ht = 10;
%! hr = 1.5;
%! x = [1 3 10 30 100 300 1e3 3e3 1e4];
%! st = repmat ([0; 0; ht], 1, numel (x));
%! en = [x; zeros(1, numel (x)); hr * ones(1, numel (x))];
%! opts = {"order", 1, "ground", 0, "groundmaterial", "medium-dry-ground"};
%! [~, ~, info] = rayeval_specular (zeros (0, 6), st, en, opts{:});
%! eta = info.groundpermittivity;
%! L2 = hypot (x, ht + hr);
%! c = (ht + hr) ./ L2;
%! s2 = sqrt (eta - (x ./ L2) .^ 2);
%! RTM = (eta * c - s2) ./ (eta * c + s2);
%! RTE = (c - s2) ./ (c + s2);
%! L1 = hypot (x, ht - hr);
%! cases = {
%!   ## polarization at both ends, line of sight, ground path
%!   "V", fs(L1), RTM .* fs(L2)
%!   "H", -fs(L1), -RTE .* fs(L2)
%! };
%! for t = 1:rows (cases)
%!   ch = rayeval_trace (zeros (0, 6), st, en, opts{:}, "txantenna", iso (cases{t, 1}), "rxantenna", iso (cases{t, 1}));
%!   assert (isequal (ch.faces(2, :), -ones (1, numel (x), "int32")));
%!   assert (ch.gain(1, :), cases{t, 2}, -1e-9);
%!   assert (ch.gain(2, :), cases{t, 3}, -1e-9);
%!   ## no cross-polar coupling in the vertical plane
%!   other = iso ("VH"(3 - t));
%!   cx = rayeval_trace (zeros (0, 6), st, en, opts{:}, "txantenna", iso (cases{t, 1}), "rxantenna", other);
%!   assert (abs (cx.gain) < 1e-15 * abs (ch.gain));
%! endfor

%!test
%! ## A vertical wall of concrete in the horizontal plane of both ends: V
%! ## to V is R_TE times free space, H to H -R_TM (phi_hat at both ends)
%! wall = [-50 50 10 11 0 20];
%! st = [-20 -5; 0 2; 5 5];
%! en = [20 30; 0 -1; 5 5];
%! opts = {"order", 1, "material", "concrete"};
%! [~, ~, info] = rayeval_specular (wall, st, en, opts{:});
%! eta = info.permittivity;
%! ## the image of the start in y = 10
%! Lw = hypot (en(1, :) - st(1, :), 20 - st(2, :) - en(2, :));
%! c = (10 - st(2, :)) ./ hypot (10 - st(2, :), (10 - st(2, :)) ./ (20 - st(2, :) - en(2, :)) .* (en(1, :) - st(1, :)));
%! s2 = sqrt ((eta - 1) + c .^ 2);
%! RTE = (c - s2) ./ (c + s2);
%! RTM = (eta * c - s2) ./ (eta * c + s2);
%! cases = {"V", RTE; "H", -RTM};
%! for t = 1:rows (cases)
%!   ch = rayeval_trace (wall, st, en, opts{:}, "txantenna", iso (cases{t, 1}), "rxantenna", iso (cases{t, 1}));
%!   assert (isequal (ch.faces(2, :), int32 ([3 3])));
%!   assert (ch.gain(2, :), cases{t, 2} .* fs(Lw), -1e-12);
%! endfor

%!test
%! ## Reciprocity: transmitter and receiver swapped with their antennas give
%! ## the same h for every path (ports swapped), over materials, the ground
%! ## and orders 2 and 3, with tilted, slanted and crossed antennas
%! B = [-30 -10 10 30 0 20; 10 30 10 30 0 25; -30 30 -30 -12 0 15];
%! P = [-20 0 12; 15 2 4; 0 -5 1.5; 25 -8 6].';
%! Q = [18 -3 1.5; -12 5 8; 3 6 2; -25 0 3].';
%! A1 = rayeval_antenna ("tr38901", "cross", "orientation", [0.3 0.2 0.1]);
%! A2 = rayeval_antenna ("halfwave", "V", "orientation", [1.1 0.7 -0.4]);
%! A3 = rayeval_antenna ("dipole", [], "orientation", [0 pi/2 0]);
%! A4 = rayeval_antenna ("isotropic", "VH");
%! cases = {
%!   ## antenna at P, antenna at Q, order, material options
%!   A1, A2, 2, {"material", "brick", "groundmaterial", "wet-ground"}
%!   A3, A4, 3, {"material", {"concrete", "glass", 6 - 0.5i}, "groundmaterial", "very-dry-ground"}
%!   A4, A1, 2, {"reflection", [-0.7; 0.5i; -1], "groundreflection", -0.3}
%! };
%! for t = 1:rows (cases)
%!   [Ap, Aq, ord, mat] = cases{t, :};
%!   opts = {"order", ord, "ground", 0, mat{:}};
%!   one = rayeval_trace (B, P, Q, opts{:}, "txantenna", Ap, "rxantenna", Aq);
%!   two = rayeval_trace (B, Q, P, opts{:}, "txantenna", Aq, "rxantenna", Ap);
%!   n = size (one.faces, 3);
%!   checked = 0;
%!   for s = 1:columns (P)
%!     for m = find (one.order(:, s) >= 0).'
%!       o = one.order(m, s);
%!       f = reshape (one.faces(m, s, :), 1, n);
%!       back = [f(o:-1:1), zeros(1, n - o)];
%!       m2 = find (two.order(:, s) == o & all (reshape (two.faces(:, s, :), [], n) == back, 2));
%!       assert (numel (m2) == 1, "case %d: path %d of entry %d has no reverse", t, m, s);
%!       h1 = one.h(:, :, m, s);
%!       h2 = two.h(:, :, m2, s).';
%!       assert (h1, h2, -1e-10);
%!       checked = checked + (any (h1(:) != 0));
%!     endfor
%!   endfor
%!   assert (checked >= 4 * columns (P), "case %d: only %d paths", t, checked);
%! endfor

%!test
%! ## A perfect conductor everywhere (the default 'reflection'): both
%! ## singular values of every transfer matrix are lambda / (4 pi L)
%! B = [-30 -10 10 30 0 20; 10 30 10 30 0 25; -30 30 -30 -12 0 15];
%! ch = rayeval_trace (B, [-20 0 12; 15 2 4].', [18 -3 1.5; -12 5 8].', "order", 3, "ground", 0, ...
%!                     "txantenna", iso ("V"), "rxantenna", iso ("V"));
%! live = find (ch.order >= 0 & ! ch.blocked);
%! assert (numel (live) > 10 && max (ch.order(live)) == 3);
%! for i = live.'
%!   sv = svd (ch.transfer(:, :, i));
%!   assert (sv, lambda / (4 * pi * ch.length(i)) * [1; 1], -1e-12);
%! endfor

%!test
%! ## Doppler against the change of the lengths with the ends moved, for the
%! ## line of sight and reflected paths: -(f / c) dL/dt by central differences
%! B = [-30 -10 10 30 0 20; 10 30 10 30 0 25; -30 30 -30 -12 0 15];
%! st = [-20 0 12; 5 -4 3].';
%! en = [18 -3 1.5; -12 5 8].';
%! vt = [3 -2 0.5; 0 10 0].';
%! vr = [-20; 4; 1];
%! opts = {"order", 2, "ground", 0};
%! ch = rayeval_trace (B, st, en, opts{:}, "txvelocity", vt, "rxvelocity", vr);
%! dt = 1e-4;
%! later = rayeval_trace (B, st + vt * dt, en + vr * dt, opts{:});
%! sooner = rayeval_trace (B, st - vt * dt, en - vr * dt, opts{:});
%! assert (isequal (later.faces, ch.faces) && isequal (sooner.faces, ch.faces));
%! live = ch.order >= 0;
%! assert (nnz (live & ch.order == 1) >= 4 && nnz (live & ch.order == 2) >= 3);
%! ## a blocked line of sight has no length here: take it from a trace without boxes
%! Lp = later.length; Lm = sooner.length;
%! sight = rayeval_trace (zeros (0, 6), [st - vt * dt, st + vt * dt], [en - vr * dt, en + vr * dt], "order", 1);
%! Lm(1, :) = sight.length(1, 1:2);
%! Lp(1, :) = sight.length(1, 3:4);
%! want = -(3.5e9 / 299792458) * (Lp - Lm) / (2 * dt);
%! assert (ch.doppler(live), want(live), 1e-6 * max (abs (want(:))));
%! assert (all (isnan (ch.doppler(! live))));
%! ## the line of sight by hand: the ends' velocities along the path
%! u = (en - st) ./ sqrt (sum ((en - st) .^ 2));
%! assert (ch.doppler(1, :), (3.5e9 / 299792458) * (sum (u .* vt) - sum (u .* vr)), -1e-12);
%! ## velocities alone add only the Doppler shift: the rest is as without them
%! plain = rayeval_trace (B, st, en, opts{:});
%! assert (isequaln (rmfield (ch, "doppler"), plain));
%! assert (isequal (fieldnames (ch), [fieldnames(plain); {"doppler"}]));

%!test
%! ## A 2-element array at the transmitter against two single-element traces
%! ## with the transmitter moved to each element: the plane-wave form holds
%! ## within its bound, pi D^2 / (4 lambda L) in phase and D / L in amplitude
%! B = [-30 -10 10 30 0 20; 10 30 10 30 0 25; -30 30 -30 -12 0 15];
%! st = [-20; 0; 12];
%! en = [18; -3; 1.5];
%! D = 0.2;
%! R = rayeval_antenna ("halfwave", "V");
%! A = rayeval_antenna ("halfwave", "V", "orientation", [0.4 0 0], "positions", [0 0; -D/2 D/2; 0 0]);
%! opts = {"order", 2, "ground", 0, "material", "concrete", "groundmaterial", "wet-ground"};
%! ch = rayeval_trace (B, st, en, opts{:}, "txantenna", A, "rxantenna", R);
%! assert (isequal (size (ch.h), [1 2 rows(ch.order)]) && ! isfield (ch, "gain"));
%! live = find (ch.order >= 0 & ! ch.blocked);
%! assert (numel (live) >= 5);
%! for e = 1:2
%!   one = rayeval_trace (B, st + A.rotation * A.positions(:, e), en, opts{:}, "txantenna", R, "rxantenna", R);
%!   assert (isequal (one.faces, ch.faces));
%!   got = reshape (ch.h(1, e, live), [], 1);
%!   want = one.gain(live);
%!   bound = pi * D ^ 2 ./ (4 * lambda * one.length(live)) + D ./ one.length(live);
%!   assert (abs (got ./ want - 1) <= bound);
%!   ## and the element's own phase matters: without it the two differ
%!   assert (any (abs (reshape (ch.h(1, 3 - e, live), [], 1) ./ want - 1) > 10 * bound));
%! endfor

%!test
%! ## Blocked paths, fillers and absorbing boxes carry no field: h = 0 and
%! ## transfer = 0; the multi-port antennas give h per port pair and no gain
%! street = [-100 100 10 30 0 20; -100 100 -30 -10 0 20];
%! B = [street; -1 1 -1 1 0 30];
%! st = [-40 -40; 0 0; 10 10];
%! en = [40 -30; 0 0; 1.5 1.5];
%! A = rayeval_antenna ("tr38901", "cross");
%! ch = rayeval_trace (B, st, en, "order", 1, "reflection", [-1; 0; -1], "txantenna", A, "rxantenna", iso ("VH"), ...
%!                     "txvelocity", [1; 0; 0]);
%! assert (ch.blocked(1, 1) && ! ch.blocked(1, 2) && any (ch.order(:) < 0));
%! dead = ch.blocked | ch.order < 0 | (ch.faces == 10);
%! assert (isequal (ch.h(:, :, dead), zeros (2, 2, nnz (dead))));
%! assert (isequal (ch.transfer(:, :, dead), zeros (2, 2, nnz (dead))));
%! assert (all (all (ch.h(:, :, ! dead) != 0)));
%! assert (isequal (size (ch.h), [2 2 size(ch.order)]) && ! isfield (ch, "gain"));
%! assert (isequal (isnan (ch.doppler), ch.order < 0) && ! isnan (ch.doppler(1, 1)));
%! ## the scalar fields are those of the trace without antennas
%! plain = rayeval_trace (B, st, en, "order", 1, "reflection", [-1; 0; -1]);
%! for f = {"length", "delay", "blocked", "order", "faces", "points", "aod", "aoa"}
%!   assert (isequaln (ch.(f{1}), plain.(f{1})), f{1});
%! endfor

%!test
%! ## The options of the field refused, under their names
%! street = [-100 100 10 30 0 20; -100 100 -30 -10 0 20];
%! tx = [-40; 0; 10];
%! rx = [40; 0; 1.5];
%! V = rayeval_antenna ("isotropic", "V");
%! bad = V;
%! bad.ports = 2;
%! cases = {
%!   {"txantenna", V, "rxantenna", V, "polarization", "TM"}, "rayeval_trace:polarization", "^rayeval_trace: options 'polarization' and 'txantenna' exclude each other"
%!   {"polarization", "TE", "rxantenna", V, "txantenna", V}, "rayeval_trace:polarization", "^rayeval_trace: options 'polarization' and 'txantenna' exclude"
%!   {"polarization", "TE", "rxantenna", V}, "rayeval_trace:polarization", "^rayeval_trace: options 'polarization' and 'rxantenna' exclude"
%!   {"txantenna", V}, "rayeval_trace:rxantenna", "^rayeval_trace: option 'txantenna' needs 'rxantenna' too"
%!   {"rxantenna", V}, "rayeval_trace:txantenna", "^rayeval_trace: option 'rxantenna' needs 'txantenna' too"
%!   {"txantenna", 1, "rxantenna", V}, "rayeval_trace:txantenna", "^rayeval_trace: option 'txantenna' must be an antenna struct"
%!   {"txantenna", V, "rxantenna", bad}, "rayeval_trace:rxantenna", "^rayeval_trace: option 'rxantenna' is no antenna of rayeval_antenna: its field 'ports'"
%!   {"txvelocity", [1 2 3]}, "rayeval_trace:txvelocity", "^rayeval_trace: option 'txvelocity' must be a real finite double 3 x 1 or 3 x 1 \\(m/s"
%!   {"rxvelocity", [1; NaN; 3]}, "rayeval_trace:rxvelocity", "^rayeval_trace: option 'rxvelocity' must be a real finite"
%!   {"rxvelocity", [1; 2; 3i]}, "rayeval_trace:rxvelocity", "^rayeval_trace: option 'rxvelocity' must be a real finite"
%!   {"TXantenna"}, "rayeval_trace:options", "^rayeval_trace: option 'txantenna' has no value after it\\.$"
%! };
%! for k = 1:rows (cases)
%!   try
%!     rayeval_trace (street, tx, rx, "order", 1, cases{k, 1}{:});
%!     error ("case %d was accepted", k);
%!   catch err
%!     assert (strcmp (err.identifier, cases{k, 2}), "case %d: %s", k, err.identifier);
%!     assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%!   end_try_catch
%! endfor

%!shared box, lambda, fs
%! box = [0 10 0 10 0 20];
%! lambda = 299792458 / 3.5e9;
%! fs = @(L) lambda ./ (4 * pi * L) .* exp (-2i * pi * L / lambda);

%!test
%! ## Round the corner of one box: no path without diffraction, one D path
%! ## off the upright edge 9 (x = y = 0, code -10) with it; 'diffraction'
%! ## 0 is today's result (the 'workers' road: check_specular's cores)
%! tx = [-5; 8; 3];
%! rx = [8; -5; 1.5];
%! plain = rayeval_trace (box, tx, rx, "order", 1);
%! assert (isequaln (rayeval_trace (box, tx, rx, "order", 1, "diffraction", 0), plain));
%! assert (plain.blocked(1) && all (plain.gain == 0));
%! ch = rayeval_trace (box, tx, rx, "order", 1, "diffraction", 1);
%! d = find (ch.diffractions == 1);
%! assert (numel (d) == 1 && isequal (ch.interactions(d, 1, 1), int32 (-10)) && ch.order(d) == 0);
%! assert (! ch.blocked(d) && ch.gain(d) != 0 && isequal (ch.faces(d, 1, :), int32 (0)));
%! assert (isequal (ch.interactions(1:end - 1, :, :), ch.faces(1:end - 1, :, :)));
%! Q = ch.points(:, d, 1, 1);
%! assert (Q, [0; 0; 2.25], 1e-14);
%! assert (ch.length(d), norm (Q - tx) + norm (rx - Q), 1e-12);
%! assert (ch.aod(d, 1, :)(:), [atan2(-8, 5); atan2(-0.75, hypot (5, 8))], 1e-12);

%!test
%! ## Across the incidence shadow boundary of edge 9 (the line from the
%! ## transmitter through x = y = 0), receivers 1 mm apart: the line of
%! ## sight and the D path together step by at most 0.5 dB, and are half
%! ## the free-space field (-6 dB) on the boundary, where the line of sight
%! ## grazes the edge and is blocked
%! tx = [-10; 10; 1.5];
%! y = -10 + (-50:50) * 1e-3;
%! rx = [10 * ones(1, numel (y)); y; 1.5 * ones(1, numel (y))];
%! tx = repmat (tx, 1, numel (y));
%! free = abs (fs (sqrt (sum ((rx - tx) .^ 2))));
%! cases = {{}, {"polarization", "TM"}, {"material", "concrete"}, {"material", "concrete", "polarization", "TM"}};
%! for t = 1:numel (cases)
%!   ch = rayeval_trace (box, tx, rx, "order", 1, "diffraction", 1, cases{t}{:});
%!   assert (isequal (ch.blocked(1, :), y >= -10), "case %d", t);
%!   assert (all (sum (ch.diffractions) == 1), "case %d", t);
%!   total = 20 * log10 (abs (sum (ch.gain, 1)) ./ free);
%!   assert (max (abs (diff (total))) <= 0.5, "case %d: a step of %g dB", t, max (abs (diff (total))));
%!   assert (abs (total(y == -10) - 20 * log10 (0.5)) < 0.5, "case %d: %g dB", t, total(y == -10));
%!   ## and without the D path the step is the whole field
%!   plain = 20 * log10 (abs (sum (rayeval_trace (box, tx, rx, "order", 1, cases{t}{:}).gain, 1)) ./ free + 1e-300);
%!   assert (max (abs (diff (plain))) > 100);
%! endfor
