function [paths, scene, info] = rayeval_specular(boxes, starts, ends, varargin)
% RAYEVAL_SPECULAR  The specular reflection paths of a box city, as RAYEVAL's arguments.
%
%   [paths, scene, info] = rayeval_specular(boxes, starts, ends)
%   [paths, scene, info] = rayeval_specular(boxes, starts, ends, name, value, ...)
%   [L, C] = rayeval(paths, scene, starts, ends, uint8(0), int32(1:S), info.obstacles)
%
%   For every selection entry k (transmitter starts(:, k), receiver
%   ends(:, k)) it finds the paths that reach the receiver by 1 up to
%   'order' specular reflections off the faces of the boxes and, with
%   'ground', off the ground plane, and returns them so that the one RAYEVAL
%   call above evaluates them all, with the boxes: lengths, and coefficients
%   that are the products of the reflection coefficients.  The search is the
%   compiled module SPECULAR_SEARCH.  RAYEVAL_TRACE adds the line of sight,
%   the free-space gain, delays and angles.
%
%   Which paths.  For a sequence of faces f1 ... fn the start is mirrored in
%   the plane of f1, that image in the plane of f2, and so on; the
%   reflection points are found back from the end (the image method).  A
%   path counts when every reflection point lies on its face (the closed
%   rectangle; the ground plane z = z0 everywhere), every reflection
%   happens on the face's outer side (the points before and after it lie
%   strictly on the side the outward normal points to), and no segment
%   meets a box as RAYEVAL decides it.  So RAYEVAL reports every returned
%   path as not blocked; the search never drops a path that passes these
%   tests.  The ground reflects and never blocks.
%
%   Reflection points that lie on their own face.  Boxes are closed and
%   RAYEVAL counts a touch as a hit, so a path would be blocked by the very
%   face it reflects on.  The search therefore moves each face's reflection
%   point off the face along the outward normal only (the two coordinates in
%   the face's plane stay as the image method gives them): the coordinate
%   on the face's axis becomes c + k*u outwards, c the face's bound, u the
%   unit in the last place (eps) of the largest magnitude among c and that
%   coordinate of the two neighbouring points, for the first k of 1, 2,
%   4, ..., 1024 at which neither segment at the point meets that box (1
%   is enough unless the path grazes the face).  A path still meeting its
%   face at k = 1024 grazes it and is left out.  Each point so moves by at
%   most 1025*u, some 2.3e-13 of the largest coordinate on that axis: in a
%   city of coordinates up to 1 km, u = 1.1e-13 m and a point moves by at
%   most 1.2e-10 m.  The length RAYEVAL then gives differs from the exact
%   image-method length by at most twice the sum of the moves (plus
%   rounding): at most 2.3e-10 m per reflection there, and 2.3e-13 m per
%   reflection in the usual case k = 1.  Ground points are not moved (the
%   ground is no box).
%
%   Arguments
%     boxes   real double, N x 6: one box per row as
%             [xmin xmax ymin ymax zmin zmax] (as RAYEVAL_BOXES takes it),
%             or the obstacles struct that RAYEVAL_BOXES builds; every
%             bound finite (a face without end cannot reflect); [] for none
%     starts  real double, 3 x S (1 x 3 for one entry): the transmitters
%     ends    real double, 3 x S: the receivers; finite.  A start or end in
%             or on a box has no channel and is refused.  Every coordinate
%             (boxes, starts, ends, z0) must be at most 1e150 in magnitude
%             (SPECULAR_SEARCH says why).
%   Options (name, value; names in any case)
%     'order'             1, 2 or 3: the highest number of reflections
%                         (default 2)
%     'ground'            z0, a finite scalar: the plane z = z0 reflects
%                         (default none); no start or end may lie on or
%                         below it
%     'maxlength'         paths longer than this are left out (default Inf);
%                         a path no longer than it is never lost
%     'reflection'        the reflection coefficient of the box faces: one
%                         value (real or complex) for all, or N values, one
%                         per box (default -1, a lossless reflector); a
%                         magnitude above 1 warns (Warnings, below)
%     'groundreflection'  the ground's coefficient (default -1)
%     'material'          instead of 'reflection': one material for every
%                         box, or a cell of N materials, one per box
%                         (Materials, below)
%     'groundmaterial'    instead of 'groundreflection': one material
%     'frequency'         Hz, for the materials (default 3.5e9)
%     'polarization'      'TE' (default) or 'TM', for the materials
%     'progress'          true (default): a search that runs long prints
%                         progress lines (Cost, below); false: none
%
%   Materials.  A material is one of
%     - a name from Table 3 of Recommendation ITU-R P.2040-3 (08/2023), in
%       any case and with '-' or '_' between its words: vacuum, concrete,
%       brick, plasterboard, wood, glass, clear-acrylic, ceiling-board,
%       chipboard, plywood, marble, floorboard, vinyl-tile, carpet-tile,
%       asphalt-concrete, metal, and the grounds very-dry-ground,
%       medium-dry-ground and wet-ground (1 to 10 GHz); every name serves
%       boxes and ground alike;
%     - a complex relative permittivity of your own, a double scalar such
%       as 5 - 0.3i (finite, imaginary part <= 0: a passive material);
%     - eta' and the conductivity sigma (S/m) of your own, as
%       struct('permittivity', 5.24, 'conductivity', 0.28): both real
%       finite scalars, sigma >= 0.
%   A cell for 'material' may mix the three.  A named material's complex
%   relative permittivity at f GHz (f = 'frequency' / 1e9) is
%     eta = a * f^b - 1i * 17.98 * c * f^d / f
%   with a, b, c, d from the table (eta' = a f^b, conductivity c f^d S/m); a
%   struct's is eta' - 1i * 17.98 * sigma / f, the same formula.  The table
%   gives a material a row per range of frequency (concrete: 1 to 100 and
%   110 to 330 GHz; the rows above 100 GHz are new in this edition), and
%   the first row whose range holds f is taken, in the table's order, which
%   puts the rows up to 100 GHz first.  A frequency in no range of the
%   material gives the warning rayeval_specular:frequency, which names the
%   nearest range (by ratio: fmin/f below a range, f/fmax above it; the
%   first such in the table's order), whose formula is then used as it
%   stands.  The ranges are where the measurements behind the values were
%   made.
%   The coefficient of a reflection with the angle of incidence theta
%   (between the incoming segment and the face's normal; cos(theta) is
%   computed from the segment that arrives at the reflection point) is the
%   Fresnel coefficient, with s2 = sqrt((eta - 1) + cos(theta)^2), that is
%   sqrt(eta - sin(theta)^2) on the principal branch:
%     TE (electric field normal to the plane of incidence):
%        R = (cos(theta) - s2) / (cos(theta) + s2)
%     TM (electric field in the plane of incidence):
%        R = (eta cos(theta) - s2) / (eta cos(theta) + s2)
%   the sign convention of Recommendation ITU-R P.2040: at normal incidence
%   the TM coefficient is minus the TE one, for metal TE gives -1 and TM +1.
%   Each reflection takes the named polarization in its own plane of
%   incidence (polarization is not carried from one reflection to the next).
%
%   Warnings (warning('off', identifier) silences one)
%     rayeval_specular:frequency  'frequency' lies in no range of a named
%                                 material (Materials, above)
%     rayeval_specular:passive    a 'reflection' or 'groundreflection' of
%                                 magnitude above 1 (beyond rounding: above
%                                 1 + 4 eps): a passive surface reflects at
%                                 most what arrives; the values are used
%                                 as given
%
%   Cost.  Per entry, the search weighs about F faces at order 1, F^2 pairs
%   at order 2 and F^3 triples at order 3 (F = 6 N faces, and the ground).
%   Before the exact test it leaves out, for the first reflection, the
%   faces that the start does not lie strictly in front of or that one box
%   wholly hides from it, and the same from the end for the last
%   reflection; consecutive faces of which one has no point strictly in
%   front of the other; at order 2 a second reflection point off its
%   rectangle; and, with 'maxlength', the faces out of the bound's reach.
%   The middle face of an order-3 path is any face within reach, so order
%   3 costs the faces seen from the start times those seen from the end
%   times all faces.  Measured on one core of a loaded build machine, in a
%   street grid of 40 m blocks and 20 m streets with the transmitter in a
%   street: per entry, orders 1 and 2 take about 0.1 ms up to 400 boxes,
%   and order 3 about 1 ms at 64 boxes, 17 ms at 256 and 40 to 50 ms at
%   400 (20 x 20 blocks), so 4,800 receivers at order 3 take 3 to 4
%   minutes there; with 'maxlength' 500 the same takes 0.5 ms per entry.
%   With 'progress' (the default) the entries are searched in groups, and
%   a search that has run 5 s prints a line at most every 5 s, and one at
%   the end:
%     rayeval_specular: 1200 of 4800 entries searched, 62 s
%   The results are those of one search of all entries, bit for bit.
%
%   Results (S entries; M the most paths of any entry)
%     paths   uint8, M x (n + 1) x S, n = 'order' (uint16 when an entry has
%             more than 255 reflection points): page k holds entry k's
%             paths, every row of class 0 listing the path's reflection
%             points in order; rows below the entry's count are 0.  Within
%             an entry the rows come by order (1 before 2 before 3), then by
%             the face codes of the reflections as signed integers (the
%             ground, -1, first).  An entry needs at most 65535 points.
%     scene   struct for RAYEVAL (as RAYEVAL_SCENE builds it), one scene
%             column per entry: scene column k holds entry k's reflection
%             points and, as coefficients, their reflection coefficients
%     info    struct with the fields
%               obstacles  the boxes as RAYEVAL takes them (the struct that
%                          was given, or RAYEVAL_BOXES(boxes))
%               order      double, M x S: the number of reflections of each
%                          cell's path, -1 for a filler cell
%               faces      int32, M x S x n: the face of each reflection,
%                          6*(b-1) + j for face j of box b (j = 1 ... 6:
%                          x = xmin, x = xmax, y = ymin, y = ymax,
%                          z = zmin, z = zmax), -1 for the ground, 0 past
%                          the path's order and for fillers
%               permittivity        complex double, N x 1: each box's eta
%                                   at 'frequency', the material's row
%                                   evaluated or the permittivity given
%                                   (NaN without 'material')
%               groundpermittivity  the ground's (NaN without
%                                   'groundmaterial')
%               rte, rtm   complex double, M x S x n: both Fresnel
%                          coefficients of each reflection at its own
%                          angle, TE and TM (Materials, above), whatever
%                          'polarization'; a constant 'reflection' or
%                          'groundreflection' rho gives rte = rho and
%                          rtm = -rho (the sign convention at normal
%                          incidence); 0 past the order and for fillers.
%                          RAYEVAL_TRACE carries the field with them.
%   A reflection coefficient of exactly 0 ('reflection' 0, or the material
%   vacuum, which does not reflect) makes RAYEVAL stop the path there, as
%   a blocked one: coefficient 0, and the length walked to that point.
%
%   Errors
%     Bad arguments and options are refused with a message that names them,
%     for example
%       'rayeval_specular: option 'order' must be 1, 2 or 3 (the highest number of reflections); got 4.'
%       'rayeval_specular: entry 2: the end (1, 2, 3) lies inside or on box 5 (no channel exists).'
%       'rayeval_specular: option 'material' names an unknown material 'stone'; the known ones are vacuum, concrete, ...'
%
%   Example
%     wall = [10 11  -50 50  0 20];
%     [paths, scene, info] = rayeval_specular(wall, [0; 0; 1.5], [0; 8; 1.5], 'order', 1);
%     [L, C] = rayeval(paths, scene, [0; 0; 1.5], [0; 8; 1.5], uint8(0), int32(1), info.obstacles)
%
%   One path, off the face x = 10 of the wall: the image of the start is
%   (20, 0, 1.5), so L = sqrt(20^2 + 8^2) = 21.54 (within rounding), and C
%   is the default coefficient -1; info.faces = 1 (box 1, face x = xmin).
%
%   See also RAYEVAL_TRACE, RAYEVAL_GAIN, RAYEVAL, RAYEVAL_BOXES.

if nargin < 3
    error('rayeval_specular:arguments', ...
          'rayeval_specular: expected at least 3 arguments (boxes, starts, ends); got %d.', nargin);
end
[B, obstacles] = readBoxes(boxes);
N = size(B, 1);
starts = readPoints(starts, 2, 'starts', []);
S = size(starts, 2);
ends = readPoints(ends, 3, 'ends', S);
opt = readOptions(varargin, N);

% The search module checks the entries against the boxes and the ground;
% its messages name the entry and the box and are given under this name.
try
    if opt.progress && S > 1
        [faces, entry, points] = searchInGroups(B, starts, ends, opt);
    else
        [faces, entry, points] = specular_search(B, starts, ends, opt.order, opt.ground, opt.maxlength);
    end
catch err
    prefix = 'specular_search: ';
    if strncmp(err.message, prefix, numel(prefix))
        rest = err.message(numel(prefix) + 1:end);
        id = 'rayeval_specular:search';
        if strncmp(rest, 'entry ', 6)
            id = 'rayeval_specular:entry';
        end
        error(id, '%s', ['rayeval_specular: ' rest]);
    end
    rethrow(err);
end

n = opt.order;
K = size(faces, 2);
entry = double(reshape(entry, 1, K));
faces = reshape(faces, n, K);
points = reshape(points, 3, n, K);
ord = sum(faces ~= 0, 1);
count = accumarray([entry(:); S + 1], 1).';
count = count(1:S);
% Row of each path within its entry, and the number before its first
% reflection point in its entry's scene column: the entries come ascending.
first = cumsum([1, count(1:end - 1)]);
row = (1:K) - first(entry) + 1;
before = cumsum([0, ord]);
pointBase = before(1:K) - before(first(entry));
perEntry = accumarray([entry(:); S + 1], [ord(:); 0]).';
perEntry = perEntry(1:S);
O = max([0, perEntry]);
M = max([0, count]);
if O > 65535
    [~, worst] = max(perEntry);
    error('rayeval_specular:points', ...
          ['rayeval_specular: entry %d has %d reflection points, more than the 65535 a path table ' ...
           'can number; lower ''order'' or ''maxlength'', or pass fewer boxes.'], worst, O);
end
if O > 255
    kind = 'uint16';
else
    kind = 'uint8';
end

[coefficient, te, tm] = reflectionCoefficients(faces, points, starts(:, entry), ord, opt, B);

paths = zeros(M, n + 1, S, kind);
positions = zeros(3, S, O);
coefficients = zeros(O, S);
infoOrder = -ones(M, S);
infoFaces = zeros(M, S, n, 'int32');
infoTE = zeros(M, S, n);
infoTM = zeros(M, S, n);
for i = 1:n
    has = find(ord >= i);
    if isempty(has)
        continue;
    end
    number = pointBase(has) + i;
    paths(sub2ind([M, n + 1, S], row(has), (i + 1) * ones(1, numel(has)), entry(has))) = number;
    for a = 1:3
        positions(sub2ind([3, S, O], a * ones(1, numel(has)), entry(has), number)) = ...
            reshape(points(a, i, has), 1, []);
    end
    coefficients(sub2ind([O, S], number, entry(has))) = coefficient(i, has);
    cellsHere = sub2ind([M, S, n], row(has), entry(has), i * ones(1, numel(has)));
    infoFaces(cellsHere) = faces(i, has);
    infoTE(cellsHere) = te(i, has);
    infoTM(cellsHere) = tm(i, has);
end
if K > 0
    infoOrder(sub2ind([M, S], row, entry)) = ord;
end
scene = struct('O', O, 'positions', positions, 'coefficients', coefficients);
info = struct('obstacles', obstacles, 'order', infoOrder, 'faces', infoFaces, ...
              'permittivity', opt.eta, 'groundpermittivity', opt.groundEta, 'rte', infoTE, 'rtm', infoTM);
end

function [faces, entry, points] = searchInGroups(B, starts, ends, opt)
% The search a group of entries at a time, with a progress line at most
% every 5 s once it has run 5 s, and one at the end after any.  The module
% searches the entries one after the other, each on its own: what it keeps
% from one entry to the next (the faces seen from a start that the next
% entry shares, a box that hid the last face) only chooses which face
% sequences reach the exact test, never its answer, so the groups joined
% are the one search's results bit for bit.  The groups grow from one
% entry to about a second of search each: often enough for the lines,
% few enough for a quick search to cost next to nothing more.
S = size(starts, 2);
started = tic;
% The module numbers the entries of the list it is given: the whole list
% is checked first, so that a refusal names the entry of the whole call
% and comes before any long search.  That search is bounded to the
% smallest length, which every path exceeds, so it finds next to nothing
% quickly; its results are not used.
specular_search(B, starts, ends, opt.order, opt.ground, realmin);
faces = cell(1, S);
entry = cell(1, S);
points = cell(1, S);
groups = 0;
done = 0;
groupSize = 1;
shown = -Inf;
while done < S
    take = done + 1:min(S, done + groupSize);
    before = toc(started);
    groups = groups + 1;
    [faces{groups}, found, points{groups}] = ...
        specular_search(B, starts(:, take), ends(:, take), opt.order, opt.ground, opt.maxlength);
    entry{groups} = found + int32(done);
    done = take(end);
    elapsed = toc(started);
    if (elapsed >= 5 && elapsed - shown >= 5) || (done == S && shown > -Inf)
        progressLine(done, S, elapsed);
        shown = elapsed;
    end
    groupSize = max(1, min(2 * groupSize, floor(groupSize / max(elapsed - before, 1e-3))));
end
faces = cat(2, faces{1:groups});
entry = cat(2, entry{1:groups});
points = cat(3, points{1:groups});
end

function progressLine(done, S, seconds)
fprintf('rayeval_specular: %d of %d entries searched, %.0f s\n', done, S, seconds);
if exist('OCTAVE_VERSION', 'builtin') ~= 0
    fflush(stdout);
end
end

function [coefficient, te, tm] = reflectionCoefficients(faces, points, starts, ord, opt, B)
% n x K: the coefficient of reflection i of path k (0 past its order), of
% the named polarization; te and tm, n x K, both coefficients of the same
% reflection, from the same expressions (the coefficient is one of them
% bit for bit), for the field of a path carried through its reflections.
% A constant coefficient rho is R_TE = rho and R_TM = -rho.
[n, K] = size(faces);
coefficient = zeros(n, K);
te = zeros(n, K);
tm = zeros(n, K);
for i = 1:n
    has = find(ord >= i);
    if isempty(has)
        continue;
    end
    f = double(faces(i, has));
    ground = f < 0;
    box = floor((f - 1) / 6) + 1;
    axis = ceil((f - 6 * (box - 1)) / 2);
    box(ground) = 1;
    axis(ground) = 3;
    if i == 1
        previous = starts(:, has);
    else
        previous = reshape(points(:, i - 1, has), 3, []);
    end
    here = reshape(points(:, i, has), 3, []);
    d = here - previous;
    along = abs(d(sub2ind(size(d), axis, 1:numel(has))));
    cosine = along ./ sqrt(sum(d .^ 2, 1));
    valueTE = zeros(1, numel(has));
    valueTM = zeros(1, numel(has));
    if ~opt.useMaterial
        valueTE(~ground) = opt.reflection(box(~ground));
        valueTM(~ground) = -opt.reflection(box(~ground));
    else
        % A row: with one box the table is a scalar, and a scalar indexed
        % by a row keeps the row's shape (a column indexed so gives a column).
        eta = reshape(opt.eta(box(~ground)), 1, []);
        valueTE(~ground) = fresnel(eta, cosine(~ground), 'TE');
        valueTM(~ground) = fresnel(eta, cosine(~ground), 'TM');
    end
    if ~opt.useGroundMaterial
        valueTE(ground) = opt.groundReflection;
        valueTM(ground) = -opt.groundReflection;
    else
        eta = opt.groundEta * ones(1, nnz(ground));
        valueTE(ground) = fresnel(eta, cosine(ground), 'TE');
        valueTM(ground) = fresnel(eta, cosine(ground), 'TM');
    end
    te(i, has) = valueTE;
    tm(i, has) = valueTM;
    % The named polarization's coefficient; a constant one is the value
    % given, whatever the polarization.
    value = valueTE;
    if strcmp(opt.polarization, 'TM')
        value(~ground & opt.useMaterial) = valueTM(~ground & opt.useMaterial);
        value(ground & opt.useGroundMaterial) = valueTM(ground & opt.useGroundMaterial);
    end
    coefficient(i, has) = value;
end
end

function R = fresnel(eta, cosine, polarization)
% The Fresnel coefficient from air onto a half-space of relative
% permittivity ETA.  (eta - 1) + cos^2 is eta - sin^2 without forming
% sin^2: for eta = 1 it gives back cos exactly, and R = 0.
s2 = sqrt((eta - 1) + cosine .^ 2);
if strcmp(polarization, 'TE')
    R = (cosine - s2) ./ (cosine + s2);
else
    R = (eta .* cosine - s2) ./ (eta .* cosine + s2);
end
end

function [B, obstacles] = readBoxes(boxes)
% N x 6 with min <= max on each axis, and the obstacles struct for rayeval.
prefix = 'rayeval_specular: argument 1 (boxes)';
if isstruct(boxes)
    obstacles = boxes;
    if isempty(boxes) || ~all(isfield(boxes, {'O', 'x', 'y', 'z'}))
        error('rayeval_specular:boxes', ...
              '%s must be an N x 6 table or a struct with the fields O, x, y and z (rayeval_boxes builds it); got a struct without them.', ...
              prefix);
    end
    O = boxes(1).O;
    if ~isa(O, 'double') || ~isreal(O) || isempty(O) || ~(O(1) >= 0 && O(1) < 4294967296)
        error('rayeval_specular:boxes', '%s field "O" must be the number of boxes.', prefix);
    end
    N = fix(O(1));
    table = zeros(N, 6);
    names = {'x', 'y', 'z'};
    for a = 1:3
        bounds = boxes(1).(names{a});
        if ~isa(bounds, 'double') || ~isreal(bounds) || numel(bounds) < max(3 * N - 1, 0)
            error('rayeval_specular:boxes', ...
                  '%s field "%s" must be a real double with at least 3*N-1 = %d values for the N = %d boxes.', ...
                  prefix, names{a}, max(3 * N - 1, 0), N);
        end
        if N > 0
            used = reshape([reshape(bounds(1:3 * N - 1), [], 1); 0], 3, N);
            table(:, 2 * a - 1:2 * a) = used(1:2, :).';
        end
    end
    boxes = table;
end
try
    built = rayeval_boxes(boxes);
catch err
    error('rayeval_specular:boxes', '%s', ...
          strrep(err.message, 'rayeval_boxes: argument 1 (B)', prefix));
end
if ~exist('obstacles', 'var')
    obstacles = built;
end
if isempty(boxes)
    boxes = zeros(0, 6);
end
bad = find(~isfinite(boxes), 1);
if ~isempty(bad)
    [box, bound] = ind2sub(size(boxes), bad);
    error('rayeval_specular:boxes', ...
          '%s must hold finite bounds (a face without end cannot reflect); box %d has the bound %s.', ...
          prefix, box, num2str(boxes(bad)));
end
B = [min(boxes(:, 1), boxes(:, 2)), max(boxes(:, 1), boxes(:, 2)), ...
     min(boxes(:, 3), boxes(:, 4)), max(boxes(:, 3), boxes(:, 4)), ...
     min(boxes(:, 5), boxes(:, 6)), max(boxes(:, 5), boxes(:, 6))];
end

function points = readPoints(points, number, name, S)
if ~isa(points, 'double') || ~isreal(points) || issparse(points)
    error(['rayeval_specular:' name], ...
          'rayeval_specular: argument %d (%s) must be a full real double array; got %s.', ...
          number, name, class(points));
end
if isequal(size(points), [1 3])
    points = points.';
end
if ndims(points) ~= 2 || size(points, 1) ~= 3 || (~isempty(S) && size(points, 2) ~= S)
    want = '3 x S';
    if ~isempty(S)
        want = sprintf('3 x S = 3 x %d to match the starts', S);
    end
    dims = sprintf('%d x ', size(points));
    error(['rayeval_specular:' name], ...
          'rayeval_specular: argument %d (%s) must be %s, one point per column; got %s.', ...
          number, name, want, dims(1:end - 3));
end
bad = find(~isfinite(points), 1);
if ~isempty(bad)
    [i, k] = ind2sub(size(points), bad);
    error(['rayeval_specular:' name], ...
          'rayeval_specular: argument %d (%s) must hold finite values; %s(%d, %d) (entry %d) is %s.', ...
          number, name, name, i, k, k, num2str(points(bad)));
end
end

function opt = readOptions(args, N)
opt = struct('order', 2, 'ground', [], 'maxlength', Inf, 'reflection', -ones(N, 1), ...
             'groundReflection', -1, 'material', {{}}, 'useMaterial', false, 'groundMaterial', [], ...
             'useGroundMaterial', false, 'frequency', 3.5e9, 'polarization', 'TE', 'progress', true);
oneReflection = true;
if mod(numel(args), 2) ~= 0
    error('rayeval_specular:options', ...
          'rayeval_specular: the options come in pairs, name and value; got %d values after the ends.', ...
          numel(args));
end
given = {};
for k = 1:2:numel(args)
    name = args{k};
    value = args{k + 1};
    if ~ischar(name) || size(name, 1) ~= 1
        error('rayeval_specular:options', ...
              'rayeval_specular: argument %d must be an option name; got %s.', k + 3, class(name));
    end
    name = lower(name);
    given{end + 1} = name;
    switch name
        case 'order'
            if ~isnumeric(value) || ~isscalar(value) || ~isreal(value) || ~any(value == [1 2 3])
                error('rayeval_specular:order', ...
                      'rayeval_specular: option ''order'' must be 1, 2 or 3 (the highest number of reflections); got %s.', ...
                      rayeval_option_text(value));
            end
            opt.order = double(value);
        case 'ground'
            if ~(isa(value, 'double') && isequal(size(value), [0 0])) && ...
                    ~(isa(value, 'double') && isreal(value) && isscalar(value) && isfinite(value))
                error('rayeval_specular:ground', ...
                      'rayeval_specular: option ''ground'' must be a finite real double z0 (or [] for none); got %s.', ...
                      rayeval_option_text(value));
            end
            if ~isempty(value) && abs(value) > 1e150
                % The search's coordinate bound, refused here under the
                % option's own name (the module calls it argument 5).
                error('rayeval_specular:ground', ...
                      ['rayeval_specular: option ''ground'' must be at most 1e+150 in magnitude, as every ' ...
                       'coordinate (beyond it the length of a path could overflow); got %s.'], ...
                      rayeval_option_text(value));
            end
            opt.ground = value;
        case 'maxlength'
            if ~isa(value, 'double') || ~isreal(value) || ~isscalar(value) || ~(value > 0)
                error('rayeval_specular:maxlength', ...
                      'rayeval_specular: option ''maxlength'' must be a real double > 0 (Inf for no bound); got %s.', ...
                      rayeval_option_text(value));
            end
            opt.maxlength = value;
        case 'reflection'
            if ~isa(value, 'double') || issparse(value) || ~all(isfinite(value(:))) || ...
                    ~(isscalar(value) || (isvector(value) && numel(value) == N))
                error('rayeval_specular:reflection', ...
                      'rayeval_specular: option ''reflection'' must be one finite coefficient or %d, one per box; got %s.', ...
                      N, rayeval_option_text(value));
            end
            oneReflection = isscalar(value);
            if isscalar(value)
                opt.reflection = value * ones(N, 1);
            else
                opt.reflection = value(:);
            end
        case 'groundreflection'
            if ~isa(value, 'double') || ~isscalar(value) || ~isfinite(value)
                error('rayeval_specular:groundreflection', ...
                      'rayeval_specular: option ''groundreflection'' must be one finite coefficient; got %s.', ...
                      rayeval_option_text(value));
            end
            opt.groundReflection = value;
        case 'material'
            if ~iscell(value)
                opt.material = repmat({readMaterial(value, 'material', 'option ''material''', N)}, N, 1);
            elseif numel(value) == N
                opt.material = cell(N, 1);
                for b = 1:N
                    opt.material{b} = readMaterial(value{b}, 'material', sprintf('option ''material'' element %d', b), []);
                end
            else
                error('rayeval_specular:material', ...
                      'rayeval_specular: option ''material'' must be one material or a cell of %d, one per box; got %s.', ...
                      N, rayeval_option_text(value));
            end
            opt.useMaterial = true;
        case 'groundmaterial'
            opt.groundMaterial = readMaterial(value, 'groundmaterial', 'option ''groundmaterial''', []);
            opt.useGroundMaterial = true;
        case 'frequency'
            if ~isa(value, 'double') || ~isreal(value) || ~isscalar(value) || ~isfinite(value) || ~(value > 0)
                % Not rayeval_specular:frequency: that is the range warning's
                % identifier, which callers may turn into an error of its own.
                error('rayeval_specular:frequencyvalue', ...
                      'rayeval_specular: option ''frequency'' must be a finite real double > 0 (Hz); got %s.', ...
                      rayeval_option_text(value));
            end
            opt.frequency = value;
        case 'polarization'
            if ~ischar(value) || ~any(strcmpi(value, {'TE', 'TM'}))
                error('rayeval_specular:polarization', ...
                      'rayeval_specular: option ''polarization'' must be ''TE'' or ''TM''; got %s.', ...
                      rayeval_option_text(value));
            end
            opt.polarization = upper(value);
        case 'progress'
            if ~(islogical(value) || isnumeric(value)) || ~isscalar(value) || ~isreal(value) || isnan(value)
                error('rayeval_specular:progress', ...
                      'rayeval_specular: option ''progress'' must be true or false; got %s.', ...
                      rayeval_option_text(value));
            end
            opt.progress = logical(value);
        otherwise
            error('rayeval_specular:options', ...
                  ['rayeval_specular: unknown option ''%s''; the options are order, ground, maxlength, ' ...
                   'reflection, groundreflection, material, groundmaterial, frequency, polarization and progress.'], ...
                  args{k});
    end
end
pairs = {'reflection', 'material'; 'groundreflection', 'groundmaterial'};
for p = 1:2
    if any(strcmp(given, pairs{p, 1})) && any(strcmp(given, pairs{p, 2}))
        error('rayeval_specular:options', ...
              'rayeval_specular: give ''%s'' or ''%s'', not both.', pairs{p, 1}, pairs{p, 2});
    end
end
if isempty(opt.ground) && (any(strcmp(given, 'groundreflection')) || any(strcmp(given, 'groundmaterial')))
    error('rayeval_specular:ground', ...
          'rayeval_specular: a ground coefficient or material needs the ground: give ''ground'', z0.');
end

% A passive surface reflects at most what arrives.  Beyond rounding: a
% coefficient of magnitude 1 formed as a product of phases, such as
% exp(1i * a) * exp(1i * b), comes out up to a few units in the last place
% above 1.
if any(strcmp(given, 'reflection'))
    above = find(abs(opt.reflection) > 1 + 4 * eps);
    if ~isempty(above) && oneReflection
        warning('rayeval_specular:passive', ...
                ['rayeval_specular: option ''reflection'' has the magnitude %s, more than 1: a passive surface ' ...
                 'reflects at most what arrives; the value is used as given.'], magnitudeText(opt.reflection(1)));
    elseif ~isempty(above)
        warning('rayeval_specular:passive', ...
                ['rayeval_specular: option ''reflection'' has a magnitude above 1 for %d of the %d boxes ' ...
                 '(box %d: %s): a passive surface reflects at most what arrives; the values are used as given.'], ...
                numel(above), N, above(1), magnitudeText(opt.reflection(above(1))));
    end
end
if abs(opt.groundReflection) > 1 + 4 * eps
    warning('rayeval_specular:passive', ...
            ['rayeval_specular: option ''groundreflection'' has the magnitude %s, more than 1: a passive ' ...
             'surface reflects at most what arrives; the value is used as given.'], ...
            magnitudeText(opt.groundReflection));
end

% The permittivities at the frequency: a named material once for all its
% boxes (and once for the ground), so that its range warning comes once.
opt.eta = complex(nan(N, 1), nan(N, 1));
if N > 0 && opt.useMaterial
    named = cellfun(@ischar, opt.material);
    keys = repmat({''}, N, 1);
    keys(named) = cellfun(@materialKey, opt.material(named), 'UniformOutput', false);
    names = unique(keys(named));
    for k = 1:numel(names)
        boxes = strcmp(keys, names{k}) & named;
        opt.eta(boxes) = permittivity(opt.material{find(boxes, 1)}, opt.frequency, 'material');
    end
    for b = find(~named).'
        opt.eta(b) = permittivity(opt.material{b}, opt.frequency, 'material');
    end
    opt.eta = complex(real(opt.eta), imag(opt.eta));
end
opt.groundEta = complex(NaN, NaN);
if opt.useGroundMaterial
    opt.groundEta = permittivity(opt.groundMaterial, opt.frequency, 'groundmaterial');
end
end

function text = magnitudeText(value)
% |value| with the digits that tell it from 1.
text = sprintf('%.6g', abs(value));
if str2double(text) <= 1
    text = sprintf('%.17g', abs(value));
end
end

function value = readMaterial(value, option, what, N)
% One material as given, its form checked: a name, a complex relative
% permittivity (a double scalar) or a struct with the fields permittivity
% (eta') and conductivity (sigma, S/m).  A name is looked up later, with
% the frequency.  OPTION names the error identifier, WHAT the value in the
% messages; N: the boxes a value for all of them serves (to say so in the
% message), [] for one element or the ground.
forms = ['a material name, a complex relative permittivity (a double scalar) or ' ...
         'struct(''permittivity'', eta'', ''conductivity'', sigma)'];
if ischar(value) && size(value, 1) == 1
    return;
end
if isa(value, 'double') && isscalar(value) && ~issparse(value)
    if ~isfinite(real(value)) || ~isfinite(imag(value))
        error(['rayeval_specular:' option], ...
              'rayeval_specular: %s must be a finite permittivity; got %s.', what, num2str(value));
    end
    if imag(value) > 0
        error(['rayeval_specular:' option], ...
              ['rayeval_specular: %s: the permittivity %s has a positive imaginary part, which would add ' ...
               'power; a passive material has eta = eta'' - 1i * 17.98 * sigma / f with sigma >= 0 ' ...
               '(here %s).'], what, num2str(value), num2str(conj(value)));
    end
    return;
end
if isstruct(value) && isscalar(value) && isequal(sort(fieldnames(value)), {'conductivity'; 'permittivity'})
    e = value.permittivity;
    c = value.conductivity;
    if ~isa(e, 'double') || ~isreal(e) || ~isscalar(e) || ~isfinite(e)
        error(['rayeval_specular:' option], ...
              'rayeval_specular: %s: the field permittivity (eta'') must be a real finite double scalar; got %s.', ...
              what, rayeval_option_text(e));
    end
    if ~isa(c, 'double') || ~isreal(c) || ~isscalar(c) || ~isfinite(c) || ~(c >= 0)
        error(['rayeval_specular:' option], ...
              ['rayeval_specular: %s: the field conductivity (sigma, S/m) must be a real finite double ' ...
               'scalar >= 0; got %s.'], what, rayeval_option_text(c));
    end
    return;
end
if isempty(N)
    error(['rayeval_specular:' option], 'rayeval_specular: %s must be %s; got %s.', what, forms, ...
          rayeval_option_text(value));
end
error(['rayeval_specular:' option], ...
      'rayeval_specular: %s must be one material (%s) or a cell of %d, one per box; got %s.', ...
      what, forms, N, rayeval_option_text(value));
end

function key = materialKey(name)
% A name as the table spells it: lower case, '-' between the words.
key = strrep(lower(name), '_', '-');
end

function eta = permittivity(material, frequency, option)
% The complex relative permittivity of one material (as readMaterial
% took it) at FREQUENCY Hz: eta = a f^b - 1i * 17.98 * c f^d / f, f in GHz
% (the table's formula); a struct's eta' and sigma by the same formula.
f = frequency / 1e9;
if isa(material, 'double')
    eta = complex(real(material), imag(material));
    return;
end
if isstruct(material)
    eta = complex(material.permittivity, -17.98 * material.conductivity / f);
    return;
end
table = materials();
rows = strcmp(table(:, 1), materialKey(material));
if ~any(rows)
    error('rayeval_specular:material', ...
          'rayeval_specular: option ''%s'' names an unknown material ''%s''; the known ones are %s.', ...
          option, material, strjoin(unique(table(:, 1).', 'stable'), ', '));
end
name = table{find(rows, 1), 1};
v = cat(1, table{rows, 2});
% The first row whose range holds f; else the nearest range by ratio.
k = find(f >= v(:, 5) & f <= v(:, 6), 1);
if isempty(k)
    [~, k] = min(max(v(:, 5) / f, f ./ v(:, 6)));
    if size(v, 1) == 1
        warning('rayeval_specular:frequency', ...
                ['rayeval_specular: %g GHz lies outside the range %g to %g GHz of the material ''%s'' ' ...
                 '(where the measurements behind its values were made); its formula is used as it stands.'], ...
                f, v(1, 5), v(1, 6), name);
    else
        ranges = arrayfun(@(r) sprintf('%g to %g', v(r, 5), v(r, 6)), 1:size(v, 1), 'UniformOutput', false);
        warning('rayeval_specular:frequency', ...
                ['rayeval_specular: %g GHz lies outside the ranges %s and %s GHz of the material ''%s'' ' ...
                 '(where the measurements behind its values were made); the formula of the nearest, ' ...
                 '%g to %g GHz, is used as it stands.'], ...
                f, strjoin(ranges(1:end - 1), ', '), ranges{end}, name, v(k, 5), v(k, 6));
    end
end
eta = complex(v(k, 1) * f ^ v(k, 2), -17.98 * v(k, 3) * f ^ v(k, 4) / f);
end

function table = materials()
% Recommendation ITU-R P.2040-3 (08/2023), Table 3: name, [a b c d fmin
% fmax] with the real relative permittivity a f^b, the conductivity c f^d
% S/m and the range fmin to fmax GHz of the measurements, a row per range,
% in the table's order (which decides where ranges overlap).
table = {
    'vacuum',            [1       0     0         0       0.001  100]
    'concrete',          [5.24    0     0.0462    0.7822  1      100]
    'concrete',          [5.17    0     0.0145    1.09    110    330]
    'brick',             [3.91    0     0.0238    0.16    1      40]
    'brick',             [4.15    0     0.0006    1.5712  110    330]
    'plasterboard',      [2.73    0     0.0085    0.9395  1      100]
    'plasterboard',      [2.56    0     0.0001    1.7799  110    330]
    'plasterboard',      [2.65    0     0.0002    1.598   100    400]
    'wood',              [1.99    0     0.0047    1.0718  0.001  100]
    'wood',              [1.82    0     0.004     1.0761  110    330]
    'wood',              [2.1183  0     0.0055    1.1113  100    400]
    'glass',             [6.31    0     0.0036    1.3394  0.1    100]
    'glass',             [5.79    0     0.0004    1.658   220    450]
    'glass',             [6.5767  0     0.0012    1.4697  100    400]
    'clear-acrylic',     [2.58    0     0.0001    1.6524  110    330]
    'ceiling-board',     [1.48    0     0.0011    1.075   1      100]
    'ceiling-board',     [1.52    0     0.0029    1.029   220    450]
    'ceiling-board',     [1.2567  0     0.00013   1.454   100    400]
    'chipboard',         [2.58    0     0.0217    0.78    1      100]
    'chipboard',         [2.16    0     0.0023    1.359   100    200]
    'plywood',           [2.71    0     0.33      0       1      40]
    'plywood',           [1.94    0     0.0067    0.9982  110    330]
    'plywood',           [2.17    0     0.0063    1.045   100    400]
    'marble',            [7.074   0     0.0055    0.9262  1      60]
    'marble',            [7.94    0     0.0001    1.733   110    330]
    'marble',            [8.62    0     0.0027    1.15    100    400]
    'floorboard',        [3.66    0     0.0044    1.3515  50     100]
    'floorboard',        [5.27    0     2.22e-17  7.3413  220    300]
    'floorboard',        [5.27    0     0.0003    2.0298  300    400]
    'floorboard',        [5.27    0     49.8726   0       400    450]
    'floorboard',        [3.1575  0     0.001675  1.32775 100    400]
    'vinyl-tile',        [3.62    0     0.0051    0.8422  1      40]
    'carpet-tile',       [2.08    0     0.0009    0.82    1      40]
    'asphalt-concrete',  [4.83    0     0.0108    1.3969  1      40]
    'metal',             [1       0     1e7       0       1      100]
    'very-dry-ground',   [3       0     0.00015   2.52    1      10]
    'medium-dry-ground', [15      -0.1  0.035     1.63    1      10]
    'wet-ground',        [30      -0.4  0.15      1.3     1      10]
    };
end

%!shared wall, s, e
%! wall = [10 11 -50 50 0 20];
%! s = [0; 0; 1.5];
%! e = [0; 8; 1.5];

%!test
%! ## One wall: the mirror point, evaluated by rayeval with the boxes
%! [paths, scene, info] = rayeval_specular (wall, s, e, "order", 1);
%! assert (isequal (paths, uint8 ([0 1])));
%! assert (isequal (info.faces, int32 (1)) && isequal (info.order, 1));
%! assert (scene.O == 1 && scene.coefficients == -1);
%! p = scene.positions(:, 1, 1);
%! assert (p(2:3), [4; 1.5]);
%! assert (p(1) < 10 && p(1) >= 10 - 1e-12);
%! [L, C] = rayeval (paths, scene, s, e, uint8 (0), int32 (1), info.obstacles);
%! assert (L, sqrt (20 ^ 2 + 8 ^ 2), 1e-12);
%! assert (C, -1);
%! ## order 2 adds nothing for one wall; the table grows a column
%! [paths2, scene2, info2] = rayeval_specular (wall, s, e);
%! assert (isequal (paths2, uint8 ([0 1 0])) && isequal (info2.faces, int32 (cat (3, 1, 0))));
%! ## the struct of rayeval_boxes gives the same
%! [paths3, scene3, info3] = rayeval_specular (rayeval_boxes (wall), s, e, "order", 1);
%! assert (isequal (paths3, paths) && isequal (scene3, scene));
%! assert (isequal (info3.obstacles, rayeval_boxes (wall)));

%!test
%! ## Options: coefficients per box, ground, materials, polarization
%! B = [10 11 -50 50 0 20; -11 -10 -50 50 0 20];
%! [paths, scene, info] = rayeval_specular (B, s, e, "order", 1, "reflection", [0.5; -0.25i], ...
%!                                          "ground", 0, "groundreflection", 0.75);
%! assert (isequal (squeeze (info.faces), int32 ([-1; 1; 8])));
%! assert (scene.coefficients, [0.75; 0.5; -0.25i]);
%! [L, C] = rayeval (paths, scene, s, e, uint8 (0), int32 (1), info.obstacles);
%! assert (L, [sqrt(64 + 9); sqrt(400 + 64); sqrt(400 + 64)], 1e-12);
%! assert (C, [0.75; 0.5; -0.25i]);
%! ## metal: TE -1 and TM +1, nearly
%! [~, scm] = rayeval_specular (wall, s, e, "order", 1, "material", "metal");
%! assert (abs (scm.coefficients + 1) < 1e-3);
%! [~, scm] = rayeval_specular (wall, s, e, "order", 1, "material", {"Metal"}, "polarization", "tm");
%! assert (abs (scm.coefficients - 1) < 1e-3);
%! ## vacuum does not reflect
%! [~, scv, infov] = rayeval_specular (wall, s, e, "order", 1, "material", "vacuum");
%! assert (scv.coefficients, 0);
%! assert (real (infov.permittivity) == 1 && imag (infov.permittivity) == 0);

%!test
%! ## Both coefficients of every reflection (info.rte, info.rtm) beside the
%! ## named polarization's: the scene's coefficient is one of them bit for
%! ## bit; a constant rho is rte = rho, rtm = -rho; 0 past the order
%! B = [-100 100 10 30 0 20; -100 100 -30 -10 0 20];
%! st = [-30 -20; 2 0; 5 12];
%! en = [30 25; -1 3; 3 1.5];
%! cases = {
%!   ## options, which of rte / rtm the scene takes on boxes and ground
%!   {"material", "concrete", "groundmaterial", "wet-ground"}, "rte", "rte"
%!   {"material", {"glass", 5 - 0.2i}, "groundmaterial", "wet-ground", "polarization", "TM"}, "rtm", "rtm"
%!   {"reflection", [-0.5; 0.3i], "groundmaterial", "very-dry-ground", "polarization", "TM"}, "rte", "rtm"
%!   {"material", "brick", "groundreflection", -0.8, "polarization", "TM"}, "rtm", "rte"
%! };
%! for t = 1:rows (cases)
%!   [paths, sc, info] = rayeval_specular (B, st, en, "order", 2, "ground", 0, cases{t, 1}{:});
%!   [M, S, n] = size (info.rte);
%!   assert (isequal (size (info.rtm), [M S n]) && n == 2 && M == rows (info.order));
%!   for k = 1:S
%!     for m = find (info.order(:, k) > 0).'
%!       for i = 1:n
%!         f = info.faces(m, k, i);
%!         if (i > info.order(m, k))
%!           assert (f == 0 && info.rte(m, k, i) == 0 && info.rtm(m, k, i) == 0, "case %d", t);
%!           continue;
%!         endif
%!         c = sc.coefficients(paths(m, i + 1, k), k);
%!         pick = cases{t, 2 + (f < 0)};
%!         assert (isequal (c, info.(pick)(m, k, i)), "case %d: entry %d row %d reflection %d", t, k, m, i);
%!         if (f > 0 && isfield (struct (cases{t, 1}{:}), "reflection"))
%!           rho = cases{t, 1}{2}(ceil (f / 6));
%!           assert (isequal ([info.rte(m, k, i), info.rtm(m, k, i)], [rho, -rho]), "case %d", t);
%!         elseif (f < 0 && isfield (struct (cases{t, 1}{:}), "groundreflection"))
%!           assert (isequal ([info.rte(m, k, i), info.rtm(m, k, i)], [-0.8, 0.8]), "case %d", t);
%!         else
%!           assert (info.rte(m, k, i) != info.rtm(m, k, i), "case %d", t);
%!         endif
%!       endfor
%!     endfor
%!   endfor
%!   assert (all (info.rte(repmat (info.order < 0, [1 1 n])) == 0));
%! endfor
%! ## each against the Fresnel forms at the path's own angle: the ground
%! ## path of entry 1, wet ground
%! [~, ~, info] = rayeval_specular (B, st(:, 1), en(:, 1), "order", 1, "ground", 0, "groundmaterial", "wet-ground");
%! eta = info.groundpermittivity;
%! ct = (5 + 3) / hypot (60, 3, 5 + 3);
%! s2 = sqrt (eta - (1 - ct ^ 2));
%! assert (info.faces(1) == -1);
%! assert (info.rte(1), (ct - s2) / (ct + s2), -1e-13);
%! assert (info.rtm(1), (eta * ct - s2) / (eta * ct + s2), -1e-13);

%!test
%! ## Fresnel at the path's own angle: concrete at 3.5 GHz, P.2040-3's row
%! ## (5.24, 0, 0.0462, 0.7822), against the textbook form with sin^2
%! f = 3.5e9;
%! [~, sc, info] = rayeval_specular (wall, s, e, "order", 1, "material", "concrete", "frequency", f);
%! eta = complex (5.24, -17.98 * 0.0462 * 3.5 ^ 0.7822 / 3.5);
%! assert (isequal (info.permittivity, eta));
%! ct = 20 / sqrt (400 + 64);
%! st2 = 1 - ct ^ 2;
%! te = (ct - sqrt (eta - st2)) / (ct + sqrt (eta - st2));
%! assert (sc.coefficients, te, 1e-14 * abs (te));
%! [~, sc] = rayeval_specular (wall, s, e, "order", 1, "material", "concrete", "frequency", f, "polarization", "TM");
%! tm = (eta * ct - sqrt (eta - st2)) / (eta * ct + sqrt (eta - st2));
%! assert (sc.coefficients, tm, 1e-14 * abs (tm));
%! ## on the ground and on a wall y = 10: cos(theta) of the image geometry
%! s2 = [-30; 2; 5];
%! e2 = [30; -1; 3];
%! [~, sc, info] = rayeval_specular ([-100 100 10 30 0 20], s2, e2, "order", 1, "ground", 0, ...
%!                                   "material", "glass", "groundmaterial", "wood", "polarization", "TM");
%! assert (isequal (squeeze (info.faces), int32 ([-1; 3])));
%! fresnelTM = @(eta, ct) (eta * ct - sqrt (eta - 1 + ct ^ 2)) / (eta * ct + sqrt (eta - 1 + ct ^ 2));
%! ctGround = 8 / norm ([60; 3; 8]);
%! ctWall = 19 / norm ([60; 19; 2]);
%! assert (sc.coefficients, [fresnelTM(info.groundpermittivity, ctGround); fresnelTM(info.permittivity, ctWall)], 1e-12);

%!test
%! ## Bad input names the argument or option
%! cases = {
%!   {wall, s},                                 "expected at least 3 arguments"
%!   {wall, s, e, "order", 4},                  "option 'order' must be 1, 2 or 3 \\(the highest number of reflections\\); got 4\\."
%!   {wall, s, e, "order", 0},                  "option 'order' must be 1, 2 or 3"
%!   {wall, s, e, "order", 1.5},                "option 'order' must be 1, 2 or 3"
%!   {wall, s, e, "material", "stone"},         "option 'material' names an unknown material 'stone'; the known ones are vacuum, concrete, "
%!   {wall, s, e, "ground", 0, "groundmaterial", "mud"}, "option 'groundmaterial' names an unknown material 'mud'"
%!   {wall, s, e, "material", {"wood", "glass"}}, "option 'material' must be one material or a cell of 1, one per box; got cell of size 1 x 2\\."
%!   {wall, s, e, "material", [5 0.1]},         "option 'material' must be one material \\(a material name, a complex relative permittivity \\(a double scalar\\) or struct\\('permittivity', eta', 'conductivity', sigma\\)\\) or a cell of 1, one per box; got double of size 1 x 2\\."
%!   {wall, s, e, "material", 5 + 0.3i},        "option 'material': the permittivity 5\\+0\\.3i has a positive imaginary part, which would add power; a passive material has eta = eta' - 1i \\* 17\\.98 \\* sigma / f with sigma >= 0 \\(here 5-0\\.3i\\)\\."
%!   {wall, s, e, "material", {NaN}},           "option 'material' element 1 must be a finite permittivity; got NaN\\."
%!   {wall, s, e, "material", {1i * Inf}},      "option 'material' element 1 must be a finite permittivity"
%!   {wall, s, e, "material", struct("permittivity", 5)}, "option 'material' must be one material \\(a material name"
%!   {wall, s, e, "material", struct("permittivity", 5, "conductivity", -0.1)}, "option 'material': the field conductivity \\(sigma, S/m\\) must be a real finite double scalar >= 0; got -0\\.1\\."
%!   {wall, s, e, "material", struct("permittivity", 5 - 1i, "conductivity", 0.1)}, "option 'material': the field permittivity \\(eta'\\) must be a real finite double scalar; got 5-1i\\."
%!   {wall, s, e, "ground", 0, "groundmaterial", {"wood"}}, "option 'groundmaterial' must be a material name, a complex relative permittivity \\(a double scalar\\) or struct\\('permittivity', eta', 'conductivity', sigma\\); got cell of size 1 x 1\\."
%!   {wall, s, e, "ground", 0, "groundmaterial", 3 + 1i}, "option 'groundmaterial': the permittivity 3\\+1i has a positive imaginary part"
%!   {wall, s, e, "progress", "yes"},           "option 'progress' must be true or false; got 'yes'\\."
%!   {wall, s, e, "progress", NaN},             "option 'progress' must be true or false; got NaN\\."
%!   {wall, s, e, "reflection", [1 2]},         "option 'reflection' must be one finite coefficient or 1, one per box"
%!   {wall, s, e, "reflection", NaN},           "option 'reflection' must be one finite coefficient"
%!   {wall, s, e, "reflection", 1, "material", "wood"}, "give 'reflection' or 'material', not both"
%!   {wall, s, e, "groundreflection", 1},       "needs the ground"
%!   {wall, s, e, "ground", NaN},               "option 'ground' must be a finite real double z0"
%!   {wall, s, e, "ground", -2e150},            "option 'ground' must be at most 1e\\+150 in magnitude, as every coordinate .*; got -2e\\+150\\.$"
%!   {wall, s, e, "maxlength", NaN},            "option 'maxlength' must be a real double > 0"
%!   {wall, s, e, "maxlength", 0},              "option 'maxlength' must be a real double > 0"
%!   {wall, s, e, "frequency", 0},              "option 'frequency' must be a finite real double > 0 \\(Hz\\)"
%!   {wall, s, e, "polarization", "H"},         "option 'polarization' must be 'TE' or 'TM'; got 'H'\\."
%!   {wall, s, e, "colour", 1},                 "unknown option 'colour'; the options are .* frequency, polarization and progress\\.$"
%!   {wall, s, e, "order"},                     "come in pairs"
%!   {wall, [0; NaN; 0], e},                    "argument 2 \\(starts\\) must hold finite values; starts\\(2, 1\\) \\(entry 1\\) is NaN\\."
%!   {wall, s, [0; 0; Inf]},                    "argument 3 \\(ends\\) must hold finite values; ends\\(3, 1\\) \\(entry 1\\) is Inf\\."
%!   {wall, s, [e e]},                          "argument 3 \\(ends\\) must be 3 x S = 3 x 1 to match the starts"
%!   {wall, s', e},                             ""
%!   {[0 1 0 1 0 Inf], s, e},                   "argument 1 \\(boxes\\) must hold finite bounds .*; box 1 has the bound Inf\\."
%!   {[0 1 0 1 0 NaN], s, e},                   "argument 1 \\(boxes\\) must hold no NaN"
%!   {[0 1 0 1], s, e},                         "argument 1 \\(boxes\\) must be N x 6"
%!   {struct("O", 1), s, e},                    "argument 1 \\(boxes\\) must be an N x 6 table or a struct"
%!   {wall, [10.5; 0; 1], e},                   "^rayeval_specular: entry 1: the start .* lies inside or on box 1 \\(no channel exists\\)\\.$"
%!   {[wall; 0 1 0 1 0 1], [s s], [e [1; 1; 1]]}, "^rayeval_specular: entry 2: the end .* lies inside or on box 2 \\(no channel exists\\)\\.$"
%! };
%! for k = 1:rows (cases)
%!   try
%!     rayeval_specular (cases{k, 1}{:});
%!     ok = true;
%!   catch err
%!     ok = false;
%!     assert (strncmp (err.message, "rayeval_specular: ", 18), "case %d: %s", k, err.message);
%!     assert (! isempty (regexp (err.message, cases{k, 2}, "once")), "case %d: %s", k, err.message);
%!   end_try_catch
%!   ## only the case without a message is taken: a 1 x 3 start is one
%!   ## point, as rayeval takes it
%!   assert (ok == isempty (cases{k, 2}), "case %d was accepted", k);
%! endfor

%!test
%! ## A frequency outside a material's ranges warns (here turned into an
%! ## error to catch it), naming the nearest range, and, with the warning
%! ## off, still computes with that range's row
%! state = warning ("query", "rayeval_specular:frequency");
%! warning ("error", "rayeval_specular:frequency");
%! cases = {
%!   "brick",      60, "60 GHz lies outside the ranges 1 to 40 and 110 to 330 GHz of the material 'brick' \\(where the measurements behind its values were made\\); the formula of the nearest, 1 to 40 GHz, is used as it stands\\.$"
%!   "brick",      90, "90 GHz lies outside .* the formula of the nearest, 110 to 330 GHz, is used"
%!   "Concrete",  105, "105 GHz lies outside the ranges 1 to 100 and 110 to 330 GHz of the material 'concrete' .* the nearest, 110 to 330 GHz,"
%!   "wood",     1000, "1000 GHz lies outside the ranges 0.001 to 100, 110 to 330 and 100 to 400 GHz of the material 'wood' .* the nearest, 100 to 400 GHz,"
%!   "wet_ground", 28, "28 GHz lies outside the range 1 to 10 GHz of the material 'wet-ground' \\(where the measurements behind its values were made\\); its formula is used as it stands\\.$"
%! };
%! for k = 1:rows (cases)
%!   try
%!     rayeval_specular (wall, s, e, "order", 1, "material", {cases{k, 1}}, "frequency", cases{k, 2} * 1e9);
%!     err = [];
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d gave no warning", k);
%!   assert (err.identifier, "rayeval_specular:frequency");
%!   assert (! isempty (regexp (err.message, ["^rayeval_specular: " cases{k, 3}], "once")), "case %d: %s", k, err.message);
%! endfor
%! ## at the ends of the ranges: no warning
%! rayeval_specular (wall, s, e, "order", 1, "material", "brick", "frequency", 40e9);
%! rayeval_specular (wall, s, e, "order", 1, "material", "brick", "frequency", 110e9);
%! rayeval_specular (wall, s, e, "order", 1, "ground", 0, "groundmaterial", "floorboard", "frequency", 50e9);
%! rayeval_specular (wall, s, e, "order", 1, "ground", 0, "groundmaterial", "very-dry-ground", "frequency", 1e9);
%! warning ("off", "rayeval_specular:frequency");
%! [~, sc, info] = rayeval_specular (wall, s, e, "order", 1, "material", "brick", "frequency", 60e9);
%! [~, sc90, info90] = rayeval_specular (wall, s, e, "order", 1, "material", "brick", "frequency", 90e9);
%! warning (state.state, "rayeval_specular:frequency");
%! assert (isequal (info.permittivity, complex (3.91, -17.98 * 0.0238 * 60 ^ 0.16 / 60)));
%! assert (isequal (info90.permittivity, complex (4.15, -17.98 * 0.0006 * 90 ^ 1.5712 / 90)));
%! assert (isfinite (sc.coefficients) && abs (sc.coefficients) < 1);

%!test
%! ## The row of P.2040-3 a frequency takes: the first in the table's order
%! ## whose range holds it; the names in any case, with '-' or '_'
%! cases = {
%!   "concrete",            1, [5.24 0 0.0462 0.7822]
%!   "concrete",          100, [5.24 0 0.0462 0.7822]
%!   "CONCRETE",          110, [5.17 0 0.0145 1.09]
%!   "plasterboard",      100, [2.73 0 0.0085 0.9395]
%!   "plasterboard",      105, [2.65 0 0.0002 1.598]
%!   "plasterboard",      200, [2.56 0 0.0001 1.7799]
%!   "plasterboard",      350, [2.65 0 0.0002 1.598]
%!   "glass",             150, [6.5767 0 0.0012 1.4697]
%!   "glass",             250, [5.79 0 0.0004 1.658]
%!   "floorboard",        150, [3.1575 0 0.001675 1.32775]
%!   "floorboard",        300, [5.27 0 2.22e-17 7.3413]
%!   "floorboard",        400, [5.27 0 0.0003 2.0298]
%!   "floorboard",        425, [5.27 0 49.8726 0]
%!   "Ceiling_Board",       3.5, [1.48 0 0.0011 1.075]
%!   "clear-acrylic",     200, [2.58 0 0.0001 1.6524]
%!   "Plywood",            28, [2.71 0 0.33 0]
%!   "marble",             60, [7.074 0 0.0055 0.9262]
%!   "vinyl_tile",          3.5, [3.62 0 0.0051 0.8422]
%!   "carpet-tile",         3.5, [2.08 0 0.0009 0.82]
%!   "asphalt_concrete",   28, [4.83 0 0.0108 1.3969]
%!   "very_dry_ground",     3.5, [3 0 0.00015 2.52]
%!   "Medium-Dry-Ground",   3.5, [15 -0.1 0.035 1.63]
%!   "WET_GROUND",          10, [30 -0.4 0.15 1.3]
%! };
%! warning ("error", "rayeval_specular:frequency");
%! for k = 1:rows (cases)
%!   [name, f, v] = cases{k, :};
%!   [~, ~, info] = rayeval_specular (wall, s, e, "order", 1, "material", name, "frequency", f * 1e9, ...
%!                                    "ground", 0, "groundmaterial", name);
%!   eta = complex (v(1) * f ^ v(2), -17.98 * v(3) * f ^ v(4) / f);
%!   assert (isequal (info.permittivity, eta) && isequal (info.groundpermittivity, eta), "case %d: %s at %g GHz", k, name, f);
%! endfor
%! warning ("on", "rayeval_specular:frequency");
%! ## every name of the table is known; the error lists them
%! try
%!   rayeval_specular (wall, s, e, "material", "stone");
%!   error ("stone was taken");
%! catch err
%!   assert (err.message, ["rayeval_specular: option 'material' names an unknown material 'stone'; the known ones are " ...
%!                         "vacuum, concrete, brick, plasterboard, wood, glass, clear-acrylic, ceiling-board, chipboard, " ...
%!                         "plywood, marble, floorboard, vinyl-tile, carpet-tile, asphalt-concrete, metal, " ...
%!                         "very-dry-ground, medium-dry-ground, wet-ground."]);
%! end_try_catch

%!test
%! ## Materials of the user's own: a complex relative permittivity, or eta'
%! ## and sigma, for boxes (mixed with names in a cell) and for the ground
%! B = [10 11 -50 50 0 20; -11 -10 -50 50 0 20; 30 31 -50 50 0 20];
%! own = struct ("permittivity", 2.71, "conductivity", 0.33);
%! [~, sc, info] = rayeval_specular (B, s, e, "order", 1, "material", {"concrete", 5 - 0.3i, own}, ...
%!                                   "ground", 0, "groundmaterial", 12 - 2i, "frequency", 3.5e9);
%! assert (isequal (info.permittivity, [complex(5.24, -17.98 * 0.0462 * 3.5 ^ 0.7822 / 3.5); 5 - 0.3i; ...
%!                                      complex(2.71, -17.98 * 0.33 / 3.5)]));
%! assert (isequal (info.groundpermittivity, 12 - 2i));
%! ## eta' and sigma go through the table's formula: the plywood of
%! ## 1 to 40 GHz (2.71, 0, 0.33, 0) gives the same bits
%! [pp, spp, ipp] = rayeval_specular (B, s, e, "order", 1, "material", "plywood", "ground", 0, ...
%!                                    "groundmaterial", "plywood", "polarization", "TM");
%! [po, spo, ipo] = rayeval_specular (B, s, e, "order", 1, "material", own, "ground", 0, ...
%!                                    "groundmaterial", own, "polarization", "TM");
%! assert (isequal (pp, po) && isequal (spp, spo) && isequal (ipp, ipo));
%! ## a real permittivity is a lossless material: a real coefficient
%! [~, scr, infor] = rayeval_specular (wall, s, e, "order", 1, "material", 4);
%! assert (iscomplex (infor.permittivity) && isequal (infor.permittivity, complex (4, 0)));
%! ct = scr.coefficients;
%! assert (imag (scr.coefficients), 0);
%! assert (real (scr.coefficients) < 0 && real (scr.coefficients) > -1);

%!test
%! ## A coefficient above 1 in magnitude warns (here turned into an error
%! ## to catch it): a passive surface reflects at most what arrives
%! B = [10 11 -50 50 0 20; -11 -10 -50 50 0 20];
%! warning ("error", "rayeval_specular:passive");
%! cases = {
%!   {"reflection", 1.5},               "^rayeval_specular: option 'reflection' has the magnitude 1\\.5, more than 1: a passive surface reflects at most what arrives; the value is used as given\\.$"
%!   {"reflection", [0.5; -2i]},        "^rayeval_specular: option 'reflection' has a magnitude above 1 for 1 of the 2 boxes \\(box 2: 2\\): a passive surface reflects at most what arrives; the values are used as given\\.$"
%!   {"reflection", [3 -1.25]},         "for 2 of the 2 boxes \\(box 1: 3\\)"
%!   {"reflection", 1 + 1e-15},         "has the magnitude 1\\.0000000000000011, more than 1"
%!   {"groundreflection", -1.01},       "^rayeval_specular: option 'groundreflection' has the magnitude 1\\.01, more than 1: a passive surface reflects at most what arrives; the value is used as given\\.$"
%!   {"groundreflection", 0.8 + 0.8i},  "option 'groundreflection' has the magnitude 1\\.13137"
%!   {"reflection", -1}, ""
%!   {"reflection", [1; -1]}, ""
%!   {"reflection", 0.6 + 0.8i}, ""
%!   {"reflection", exp(1i * (0:1) * 0.7)}, ""
%!   {"reflection", 1 + 2 * eps}, ""
%!   {"reflection", exp(1i * 0.26812035576334098) * exp(1i * 4.5092272535015194)}, ""
%!   {"groundreflection", -1}, ""
%!   {"groundreflection", 0.99i}, ""
%! };
%! for k = 1:rows (cases)
%!   try
%!     [~, sc] = rayeval_specular (B, s, e, "order", 1, "ground", 0, cases{k, 1}{:});
%!     err = [];
%!   catch err
%!   end_try_catch
%!   if (isempty (cases{k, 2}))
%!     if (! isempty (err))
%!       error ("case %d: %s", k, err.message);
%!     endif
%!   else
%!     assert (! isempty (err), "case %d gave no warning", k);
%!     assert (err.identifier, "rayeval_specular:passive");
%!     assert (! isempty (regexp (err.message, cases{k, 2}, "once")), "case %d: %s", k, err.message);
%!   endif
%! endfor
%! ## with the warning off, the values are used as given
%! warning ("off", "rayeval_specular:passive");
%! [~, sc, info] = rayeval_specular (B, s, e, "order", 1, "ground", 0, "reflection", [1.5; -2i], "groundreflection", 1.25);
%! warning ("on", "rayeval_specular:passive");
%! assert (isequal (squeeze (info.faces), int32 ([-1; 1; 8])));
%! assert (isequal (sc.coefficients, [1.25; 1.5; -2i]));

%!test
%! ## With 'progress' (the default) the entries are searched in groups; the
%! ## results are those of one search, bit for bit, the classes and sizes
%! ## too; a quick search prints nothing
%! ## a street between two rows of three blocks, the links in the street
%! rand ("state", 7);
%! B = zeros (0, 6);
%! for side = [-1 1]
%!   for x = [-70 -20 30]
%!     y = side * (9 + 3 * rand ()) + (side > 0) * [0 15] - (side < 0) * [15 0];
%!     B(end+1, :) = [x, x + 40 + 6 * rand(), y, 0, 10 + 20 * rand()];
%!   endfor
%! endfor
%! S = 23;
%! st = [-60 + 120 * rand(1, S); -7 + 14 * rand(1, S); 2 + 10 * rand(1, S)];
%! en = [-60 + 120 * rand(1, S); -7 + 14 * rand(1, S); 1.5 * ones(1, S)];
%! st(:, 5:7) = repmat (st(:, 4), 1, 3);
%! found = 0;
%! for order = 1:3
%!   opts = {"order", order, "ground", 0, "material", "brick", "groundmaterial", "medium-dry-ground"};
%!   [p1, s1, i1] = rayeval_specular (B, st, en, opts{:}, "progress", false);
%!   printed = evalc ("[p2, s2, i2] = rayeval_specular (B, st, en, opts{:});");
%!   assert (isequal (p1, p2) && isequal (class (p1), class (p2)), "order %d: paths", order);
%!   assert (isequal (s1, s2) && isequal (i1, i2), "order %d: scene or info", order);
%!   assert (isempty (printed), printed);
%!   found += nnz (i1.order == order);
%! endfor
%! assert (found > 2 * S, "only %d paths", found);
%! ## no path at all, and one entry
%! [p1, s1, i1] = rayeval_specular (B, st, en, "order", 1, "maxlength", 1, "progress", false);
%! [p2, s2, i2] = rayeval_specular (B, st, en, "order", 1, "maxlength", 1);
%! assert (isequal (p1, p2) && isequal (s1, s2) && isequaln (i1, i2) && isempty (p1));
%! ## a refusal names the entry of the whole call, before any search
%! en(:, 19) = [B(3, 1); B(3, 3); 1];
%! for progress = [true false]
%!   try
%!     rayeval_specular (B, st, en, "order", 3, "progress", progress);
%!     error ("entry 19 was taken");
%!   catch err
%!     assert (! isempty (regexp (err.message, "^rayeval_specular: entry 19: the end .* lies inside or on box 3", "once")), ...
%!             err.message);
%!   end_try_catch
%! endfor

%!test
%! ## Exactly one box, and several paths at one order: each coefficient is
%! ## the Fresnel one of its own reflection (the ground's too), bit for bit
%! ## the expression of the help at the angle of the returned points
%! box1 = [10 12 -50 50 0 30];
%! st = repmat ([0; 0; 1.5], 1, 3);
%! en = [0 -3 4; 8 -20 30; 1.5 1.5 1.5];
%! cases = {
%!   {"order", 1, "material", "concrete"}
%!   {"order", 1, "material", "glass", "polarization", "TM"}
%!   {"order", 2, "material", "brick", "ground", 0, "groundmaterial", "wood"}
%!   {"order", 1, "reflection", -0.5, "ground", 0, "groundmaterial", "concrete"}
%!   {"order", 2, "material", {"metal"}, "ground", 0, "groundreflection", 0.25}
%! };
%! for c = 1:rows (cases)
%!   opts = cases{c};
%!   [paths, scene, info] = rayeval_specular (box1, st, en, opts{:});
%!   tm = any (strcmp (opts, "TM"));
%!   seen = 0;
%!   for k = 1:3
%!     for i = find (info.order(:, k) >= 0).'
%!       previous = st(:, k);
%!       for j = 1:info.order(i, k)
%!         number = double (paths(i, j + 1, k));
%!         here = scene.positions(:, k, number);
%!         face = info.faces(i, k, j);
%!         if (face < 0)
%!           eta = info.groundpermittivity;
%!           axis = 3;
%!           given = 0.25;
%!         else
%!           eta = info.permittivity(1);
%!           axis = ceil (double (face) / 2);
%!           given = -0.5;
%!         endif
%!         d = here - previous;
%!         ct = abs (d(axis)) / sqrt ((d(1) ^ 2 + d(2) ^ 2) + d(3) ^ 2);
%!         s2 = sqrt ((eta - 1) + ct ^ 2);
%!         if (isnan (eta))
%!           R = given;
%!         elseif (tm)
%!           R = (eta * ct - s2) / (eta * ct + s2);
%!         else
%!           R = (ct - s2) / (ct + s2);
%!         endif
%!         assert (isequal (scene.coefficients(number, k), R), "case %d, entry %d, path %d, reflection %d", c, k, i, j);
%!         previous = here;
%!         seen += 1;
%!       endfor
%!     endfor
%!   endfor
%!   assert (seen >= 3, "case %d: only %d reflections", c, seen);
%! endfor
