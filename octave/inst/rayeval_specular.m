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
%                         per box (default -1, a lossless reflector)
%     'groundreflection'  the ground's coefficient (default -1)
%     'material'          instead of 'reflection': one name for every box,
%                         or a cell of N names, from the building materials
%                         of Recommendation ITU-R P.2040 (Table 3): vacuum,
%                         concrete, brick, plasterboard, wood, glass,
%                         ceiling-board, chipboard, floorboard, metal
%     'groundmaterial'    instead of 'groundreflection': one such name
%     'frequency'         Hz, for the materials (default 3.5e9)
%     'polarization'      'TE' (default) or 'TM', for the materials
%
%   Materials.  A material's complex relative permittivity is
%     eta = a * f^b - 1i * 17.98 * c * f^d / f,   f in GHz,
%   with a, b, c, d from the table (eta' = a f^b, conductivity c f^d S/m).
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
%   A frequency outside a material's range in the table (where the
%   measurements behind it were made) gives a warning
%   (rayeval_specular:frequency), not an error.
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
%                                   at 'frequency' (NaN without 'material')
%               groundpermittivity  the ground's (NaN without
%                                   'groundmaterial')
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
    [faces, entry, points] = specular_search(B, starts, ends, opt.order, opt.ground, opt.maxlength);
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

coefficient = reflectionCoefficients(faces, points, starts(:, entry), ord, opt, B);

paths = zeros(M, n + 1, S, kind);
positions = zeros(3, S, O);
coefficients = zeros(O, S);
infoOrder = -ones(M, S);
infoFaces = zeros(M, S, n, 'int32');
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
    infoFaces(sub2ind([M, S, n], row(has), entry(has), i * ones(1, numel(has)))) = faces(i, has);
end
if K > 0
    infoOrder(sub2ind([M, S], row, entry)) = ord;
end
scene = struct('O', O, 'positions', positions, 'coefficients', coefficients);
info = struct('obstacles', obstacles, 'order', infoOrder, 'faces', infoFaces, ...
              'permittivity', opt.eta, 'groundpermittivity', opt.groundEta);
end

function coefficient = reflectionCoefficients(faces, points, starts, ord, opt, B)
% n x K: the coefficient of reflection i of path k (0 past its order).
[n, K] = size(faces);
coefficient = zeros(n, K);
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
    value = zeros(1, numel(has));
    if ~opt.useMaterial
        value(~ground) = opt.reflection(box(~ground));
    else
        value(~ground) = fresnel(opt.eta(box(~ground)).', cosine(~ground), opt.polarization);
    end
    if isempty(opt.groundMaterial)
        value(ground) = opt.groundReflection;
    else
        value(ground) = fresnel(opt.groundEta * ones(1, nnz(ground)), cosine(ground), opt.polarization);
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
             'groundReflection', -1, 'material', {{}}, 'useMaterial', false, 'groundMaterial', '', ...
             'frequency', 3.5e9, 'polarization', 'TE');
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
            if ischar(value) && size(value, 1) == 1
                value = repmat({value}, N, 1);
            end
            if ~iscellstr(value) || numel(value) ~= N
                error('rayeval_specular:material', ...
                      'rayeval_specular: option ''material'' must be one material name or a cell of %d names, one per box; got %s.', ...
                      N, rayeval_option_text(value));
            end
            opt.material = lower(value(:));
            opt.useMaterial = true;
        case 'groundmaterial'
            if ~ischar(value) || size(value, 1) ~= 1
                error('rayeval_specular:groundmaterial', ...
                      'rayeval_specular: option ''groundmaterial'' must be one material name; got %s.', ...
                      rayeval_option_text(value));
            end
            opt.groundMaterial = lower(value);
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
        otherwise
            error('rayeval_specular:options', ...
                  ['rayeval_specular: unknown option ''%s''; the options are order, ground, maxlength, ' ...
                   'reflection, groundreflection, material, groundmaterial, frequency and polarization.'], ...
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

% The permittivities, checked against the table's names and ranges.
opt.eta = complex(nan(N, 1), nan(N, 1));
if N > 0 && opt.useMaterial
    names = unique(opt.material);
    for k = 1:numel(names)
        opt.eta(strcmp(opt.material, names{k})) = permittivity(names{k}, opt.frequency, 'material');
    end
end
opt.groundEta = complex(NaN, NaN);
if ~isempty(opt.groundMaterial)
    opt.groundEta = permittivity(opt.groundMaterial, opt.frequency, 'groundmaterial');
end
end

function eta = permittivity(name, frequency, option)
% eta = a f^b - 1i * 17.98 * c f^d / f, f in GHz (the table's formula).
table = materials();
k = find(strcmp(table(:, 1), name), 1);
if isempty(k)
    error('rayeval_specular:material', ...
          'rayeval_specular: option ''%s'' names an unknown material ''%s''; the known ones are %s.', ...
          option, name, strjoin(table(:, 1).', ', '));
end
v = table{k, 2};
f = frequency / 1e9;
if f < v(5) || f > v(6)
    warning('rayeval_specular:frequency', ...
            ['rayeval_specular: %g GHz lies outside the range %g to %g GHz of the material ''%s'' ' ...
             '(where the measurements behind its values were made); its formula is used as it stands.'], ...
            f, v(5), v(6), name);
end
eta = complex(v(1) * f ^ v(2), -17.98 * v(3) * f ^ v(4) / f);
end

function table = materials()
% Recommendation ITU-R P.2040, Table 3: name, [a b c d fmin fmax] with the
% real relative permittivity a f^b, the conductivity c f^d S/m and the
% range fmin to fmax GHz of the measurements.
table = {
    'vacuum',        [1     0  0       0       0.001 100]
    'concrete',      [5.31  0  0.0326  0.8095  1     100]
    'brick',         [3.75  0  0.038   0       1     10]
    'plasterboard',  [2.94  0  0.0116  0.7076  1     100]
    'wood',          [1.99  0  0.0047  1.0718  0.001 100]
    'glass',         [6.27  0  0.0043  1.1925  0.1   100]
    'ceiling-board', [1.50  0  0.0005  1.1634  1     100]
    'chipboard',     [2.58  0  0.0217  0.7800  1     100]
    'floorboard',    [3.66  0  0.0044  1.3515  50    100]
    'metal',         [1     0  1e7     0       1     100]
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
%! ## Fresnel at the path's own angle: concrete at 3.5 GHz
%! f = 3.5e9;
%! [~, sc, info] = rayeval_specular (wall, s, e, "order", 1, "material", "concrete", "frequency", f);
%! eta = 5.31 - 1i * 17.98 * 0.0326 * 3.5 ^ 0.8095 / 3.5;
%! assert (info.permittivity, eta, 1e-15 * abs (eta));
%! ct = 20 / sqrt (400 + 64);
%! st2 = 1 - ct ^ 2;
%! te = (ct - sqrt (eta - st2)) / (ct + sqrt (eta - st2));
%! assert (sc.coefficients, te, 1e-12);
%! [~, sc] = rayeval_specular (wall, s, e, "order", 1, "material", "concrete", "frequency", f, "polarization", "TM");
%! tm = (eta * ct - sqrt (eta - st2)) / (eta * ct + sqrt (eta - st2));
%! assert (sc.coefficients, tm, 1e-12);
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
%!   {wall, s, e, "material", {"wood", "glass"}}, "option 'material' must be one material name or a cell of 1 names"
%!   {wall, s, e, "reflection", [1 2]},         "option 'reflection' must be one finite coefficient or 1, one per box"
%!   {wall, s, e, "reflection", NaN},           "option 'reflection' must be one finite coefficient"
%!   {wall, s, e, "reflection", 1, "material", "wood"}, "give 'reflection' or 'material', not both"
%!   {wall, s, e, "groundreflection", 1},       "needs the ground"
%!   {wall, s, e, "ground", NaN},               "option 'ground' must be a finite real double z0"
%!   {wall, s, e, "maxlength", NaN},            "option 'maxlength' must be a real double > 0"
%!   {wall, s, e, "maxlength", 0},              "option 'maxlength' must be a real double > 0"
%!   {wall, s, e, "frequency", 0},              "option 'frequency' must be a finite real double > 0 \\(Hz\\)"
%!   {wall, s, e, "polarization", "H"},         "option 'polarization' must be 'TE' or 'TM'; got 'H'\\."
%!   {wall, s, e, "colour", 1},                 "unknown option 'colour'"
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
%!   ## a 1 x 3 start is one point, as rayeval takes it
%!   assert (ok == (k == 22), "case %d was accepted", k);
%! endfor

%!test
%! ## A frequency outside a material's range warns (here turned into an
%! ## error to catch it) and, with the warning off, still computes
%! state = warning ("query", "rayeval_specular:frequency");
%! warning ("error", "rayeval_specular:frequency");
%! try
%!   rayeval_specular (wall, s, e, "order", 1, "material", {"brick"}, "frequency", 20e9);
%!   err = [];
%! catch err
%! end_try_catch
%! ## at the ends of the range: no warning
%! rayeval_specular (wall, s, e, "order", 1, "material", "brick", "frequency", 10e9);
%! rayeval_specular (wall, s, e, "order", 1, "ground", 0, "groundmaterial", "floorboard", "frequency", 50e9);
%! warning ("off", "rayeval_specular:frequency");
%! [~, sc] = rayeval_specular (wall, s, e, "order", 1, "material", "brick", "frequency", 20e9);
%! warning (state.state, "rayeval_specular:frequency");
%! assert (! isempty (err));
%! assert (err.identifier, "rayeval_specular:frequency");
%! assert (! isempty (strfind (err.message, "20 GHz lies outside the range 1 to 10 GHz of the material 'brick'")));
%! assert (isfinite (sc.coefficients) && abs (sc.coefficients) < 1);
