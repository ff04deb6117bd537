function paths = rayeval_paths(lists, varargin)
% RAYEVAL_PATHS  The path table of RAYEVAL, built from lists of scene point numbers.
%
%   paths = rayeval_paths(lists)
%   paths = rayeval_paths(lists, classes)
%   paths = rayeval_paths(..., 'points', O)
%
%   Arguments
%     lists    cell vector with one numeric vector per path: the 1-based
%              numbers of the scene points the path visits, in order, for
%              example {[1 2], 3, [4 1 2]}.  This gives an R x K table.
%              A cell vector of such cell vectors, one list set per page,
%              gives an R x K x P table: page v holds the paths for scene
%              column v.  Every list names at least one point; the line of
%              sight (start straight to end) is RAYEVAL_LOS.
%     classes  whole numbers 0..255 (a class above 255 could never be
%              requested): one for every path, or one per path.  For a
%              list of pages: one for every path, one per path of all pages
%              in page order, or a cell vector with one entry per page,
%              each one class for that page or one per path of it.
%              Default 0 (class 0 is evaluated for every CLASS).
%     'points', O
%              the number of scene points: point numbers above O are
%              refused here, before RAYEVAL is called.
%     Point numbers are 1-based.  A 0 in a list is refused: it is the
%     usual sign of 0-based point numbers (in the table 0 ends a path, and
%     every other number would name the point before the one meant).
%
%   Result
%     paths  uint8 when every point number is at most 255, else uint16;
%            R x K (one row per path) or R x K x P (one page per list set).
%            Column 1 holds the class, columns 2..K the point numbers,
%            padded with 0; K is 1 + the longest list, at least 2.  Pages
%            with fewer paths than the longest one are padded with rows of
%            0, which RAYEVAL never admits.  A single page gives an R x K
%            table (the host drops a trailing extent of 1); it serves every
%            selection entry alike.
%
%   Errors
%     A list that is not a real numeric vector, an empty list, and a point
%     number that is 0, negative, not a whole number, NaN or Inf, above
%     65535 or above O is rejected with a message that names the path (and
%     the page), the position in the list, what it must be and what came,
%     for example
%       'rayeval_paths: path 2 position 1 must be a scene point number 1..65535; got 0 (point numbers are 1-based: 0-based numbers are the usual cause).'
%       'rayeval_paths: page 2 path 3 must list at least one scene point; got an empty list (the line of sight, start straight to end, is rayeval_los).'
%     Classes that do not match the paths, or are not whole numbers
%     0..255, are rejected with a message naming the entry.
%
%   Example
%     paths = rayeval_paths({[1 2], [1 2 3]})
%     typed = rayeval_paths({[1 2], 3, 300}, [0 2 2])
%     perPage = rayeval_paths({{1, [1 2]}, {3}}, {4, 5})
%
%   PATHS is uint8([0 1 2 0; 0 1 2 3]).  TYPED is uint16([0 1 2; 2 3 0;
%   2 300 0]): point 300 needs uint16.  PERPAGE is 2 x 3 x 2: page 1
%   uint8([4 1 0; 4 1 2]), page 2 uint8([5 3 0; 0 0 0]), its second row a
%   filler.
%
%   See also RAYEVAL, RAYEVAL_LOS, RAYEVAL_ROWMAP, RAYEVAL_SCENE.

if nargin < 1
    error('rayeval_paths:arguments', ...
          'rayeval_paths: expected the lists of point numbers (and optionally the classes); got no argument.');
end
[classes, O] = readOptions(varargin);

if ~iscell(lists) || ~(isvector(lists) || isempty(lists))
    error('rayeval_paths:lists', ...
          'rayeval_paths: argument 1 (lists) must be a cell vector, one numeric vector per path (or one cell vector of them per page); got %s.', ...
          rayeval_described(lists));
end
nested = cellfun('isclass', lists(:).', 'cell');
threeD = ~isempty(nested) && all(nested);
if ~threeD && any(nested)
    error('rayeval_paths:lists', ...
          'rayeval_paths: argument 1 (lists) must hold numeric vectors (one per path) or cell vectors (one per page), not both; element %d is a cell, element %d is %s.', ...
          find(nested, 1), find(~nested, 1), rayeval_described(lists{find(~nested, 1)}));
end

% Every path of every page as one list: its page, its number within the page.
if threeD
    P = numel(lists);
    perPage = zeros(1, P);
    for v = 1:P
        page = lists{v};
        if ~(isvector(page) || isempty(page))
            error('rayeval_paths:lists', ...
                  'rayeval_paths: argument 1 (lists) page %d must be a cell vector, one numeric vector per path; got %s.', ...
                  v, rayeval_described(page));
        end
        perPage(v) = numel(page);
    end
    flat = cell(1, sum(perPage));
    at = 0;
    for v = 1:P
        flat(at + (1:perPage(v))) = lists{v}(:).';
        at = at + perPage(v);
    end
    pageOf = runIndex(perPage);
else
    P = 1;
    perPage = numel(lists);
    flat = lists(:).';
    pageOf = ones(1, perPage);
end
pathOf = (1:numel(flat)) - pageStart(perPage, pageOf) + 1;
R = max([perPage 0]);

% The lists themselves: real numeric vectors.  cellfun is given the names
% of its built-in tests, which run without a function call per list.
isDouble = cellfun('isclass', flat, 'double');
numeric = isDouble;
numeric(~isDouble) = cellfun(@isnumeric, flat(~isDouble));
tall = cellfun('size', flat, 1);
wide = cellfun('size', flat, 2);
good = numeric & cellfun('isreal', flat) & cellfun('ndims', flat) == 2 & (tall <= 1 | wide <= 1);
bad = find(~good, 1);
if ~isempty(bad)
    error('rayeval_paths:lists', ...
          'rayeval_paths: %s must be a real numeric vector of scene point numbers; got %s.', ...
          pathName(threeD, pageOf(bad), pathOf(bad)), rayeval_described(flat{bad}));
end
n = tall .* wide;
emptyAt = find(n == 0, 1);

% The point numbers, all lists in a row; the first bad one in path order.
% Lists of other classes become double first: concatenated with an integer
% class, doubles would take that class and saturate.
flat(~isDouble) = cellfun(@double, flat(~isDouble), 'UniformOutput', false);
column = tall > 1;
flat(column) = cellfun(@transpose, flat(column), 'UniformOutput', false);
values = full([zeros(1, 0) flat{n > 0}]);
owner = runIndex(n);
position = (1:numel(values)) - pageStart(n, owner) + 1;
limit = 65535;
if ~isempty(O)
    limit = min(limit, O);
end
badValue = find(~(values >= 1 & values <= limit & values == round(values)), 1);
if ~isempty(emptyAt) && (isempty(badValue) || emptyAt <= owner(badValue))
    error('rayeval_paths:lists', ...
          'rayeval_paths: %s must list at least one scene point; got an empty list (the line of sight, start straight to end, is rayeval_los).', ...
          pathName(threeD, pageOf(emptyAt), pathOf(emptyAt)));
end
if ~isempty(badValue)
    k = owner(badValue);
    where = sprintf('%s position %d', pathName(threeD, pageOf(k), pathOf(k)), position(badValue));
    x = values(badValue);
    got = numberText(x);
    if ~isfinite(x) || x ~= round(x)
        error('rayeval_paths:points', ...
              'rayeval_paths: %s must be a whole scene point number; got %s.', where, got);
    elseif x == 0
        error('rayeval_paths:points', ...
              'rayeval_paths: %s must be a scene point number 1..%d; got 0 (point numbers are 1-based: 0-based numbers are the usual cause).', ...
              where, limit);
    elseif x < 0
        error('rayeval_paths:points', ...
              'rayeval_paths: %s must be a scene point number 1..%d; got %s.', where, limit, got);
    elseif ~isempty(O) && x > O
        error('rayeval_paths:points', ...
              'rayeval_paths: %s must be a scene point number 1..%d (the scene has %d points); got %s.', ...
              where, O, O, got);
    else
        error('rayeval_paths:points', ...
              'rayeval_paths: %s must be a scene point number 1..65535 (the largest a uint16 table holds); got %s.', ...
              where, got);
    end
end

classOf = expandClasses(classes, threeD, perPage);

% The table, filled by linear index: path r of page v, column c is at
% r + (c - 1) R + (v - 1) R K.
K = max([n 1]) + 1;
table = zeros(R, K, P);
base = pathOf + (pageOf - 1) * R * K;
table(base) = classOf;
table(base(owner) + position * R) = values;
if max([values 0]) <= 255
    paths = uint8(table);
else
    paths = uint16(table);
end
end

function [classes, O] = readOptions(args)
% The optional CLASSES and the name-value pair 'points', O.
classes = 0;
O = [];
if ~isempty(args) && ~ischar(args{1})
    classes = args{1};
    args = args(2:end);
end
while ~isempty(args)
    name = args{1};
    if ~ischar(name) || ~strcmpi(name, 'points')
        error('rayeval_paths:arguments', ...
              'rayeval_paths: expected the option ''points'' after the classes; got %s.', ...
              optionText(name));
    end
    if numel(args) < 2
        error('rayeval_paths:arguments', ...
              'rayeval_paths: option ''points'' must be followed by the number of scene points.');
    end
    O = args{2};
    if ~isnumeric(O) || ~isreal(O) || ~isscalar(O) || ~(O >= 0 && O == round(O) && isfinite(O))
        if isnumeric(O) && isreal(O) && isscalar(O)
            got = numberText(double(O));
        else
            got = rayeval_described(O);
        end
        error('rayeval_paths:points', ...
              'rayeval_paths: option ''points'' must be the number of scene points, a whole number 0 or more; got %s.', got);
    end
    O = double(O);
    args = args(3:end);
end
end

function classOf = expandClasses(classes, threeD, perPage)
% One class per path, in the order of the flattened lists.
if threeD && iscell(classes)
    P = numel(perPage);
    if numel(classes) ~= P
        error('rayeval_paths:classes', ...
              'rayeval_paths: argument 2 (classes) must hold one entry per page (%d); got a cell of %d.', ...
              P, numel(classes));
    end
    parts = cell(1, P);
    for v = 1:P
        parts{v} = classVector(classes{v}, perPage(v), sprintf('classes{%d}', v), ...
                               sprintf(' of page %d', v), v);
    end
    classOf = [zeros(1, 0) parts{:}];
else
    total = sum(perPage);
    if threeD
        what = ' of all pages';
    else
        what = '';
    end
    classOf = classVector(classes, total, 'classes', what, 0);
end
end

function c = classVector(given, count, name, ofWhat, page)
% GIVEN as COUNT classes: a scalar for all, or one per path.
if ~isnumeric(given) || ~isreal(given) || ~(isvector(given) || isempty(given))
    error('rayeval_paths:classes', ...
          'rayeval_paths: argument 2 (%s) must be a real numeric scalar or vector of classes; got %s.', ...
          name, rayeval_described(given));
end
if ~(numel(given) == 1 || numel(given) == count)
    error('rayeval_paths:classes', ...
          'rayeval_paths: argument 2 (%s) must be one class for every path or one per path (%d paths%s); got %d values.', ...
          name, count, ofWhat, numel(given));
end
c = double(full(given(:).'));
bad = find(~(c >= 0 & c <= 255 & c == round(c)), 1);
if ~isempty(bad)
    if numel(c) == 1
        entry = '';
    elseif page > 0
        entry = sprintf(' entry %d (page %d path %d)', bad, page, bad);
    else
        entry = sprintf(' entry %d (path %d)', bad, bad);
    end
    error('rayeval_paths:classes', ...
          'rayeval_paths: argument 2 (%s)%s must be a whole number 0..255 (a class above 255 can never be requested); got %s.', ...
          name, entry, numberText(c(bad)));
end
if numel(c) == 1
    c = repmat(c, 1, count);
end
end

function index = runIndex(counts)
% 1 1 3 3 3 for the counts 2 0 3: the run each element belongs to.
index = zeros(1, sum(counts));
runs = find(counts > 0);
first = cumsum([1 counts(1:end - 1)]);
index(first(runs)) = 1;
index = runs(cumsum(index));
end

function start = pageStart(counts, index)
% Where the run of each element starts, for elements numbered by runIndex.
first = cumsum([1 counts(1:end - 1)]);
start = first(index);
end

function text = pathName(threeD, page, path)
if threeD
    text = sprintf('page %d path %d', page, path);
else
    text = sprintf('path %d', path);
end
end

function text = numberText(x)
% A value as a message shows it: whole numbers in full, others with the
% digits num2str gives.
if isfinite(x) && x == round(x)
    text = sprintf('%d', x);
else
    text = num2str(x);
end
end

function text = optionText(x)
if ischar(x)
    text = ['''' x ''''];
else
    text = rayeval_described(x);
end
end

%!test
%! ## The table column by column: class, then the points, 0-padded
%! p = rayeval_paths ({[1 2], [1 2 3], 4});
%! assert (class (p), "uint8");
%! assert (p, uint8 ([0 1 2 0; 0 1 2 3; 0 4 0 0]));
%! assert (rayeval_paths ({[1; 2], uint16([1 2 3]), int8(4)}), p);
%! assert (rayeval_paths ({[1 2], [1 2 3], 4}, 7), uint8 ([7 1 2 0; 7 1 2 3; 7 4 0 0]));
%! assert (rayeval_paths ({[1 2], [1 2 3], 4}, [0 3 255]), uint8 ([0 1 2 0; 3 1 2 3; 255 4 0 0]));
%! ## K is at least 2; no path at all gives 0 x 2
%! assert (rayeval_paths ({5}), uint8 ([0 5]));
%! assert (rayeval_paths ({}), zeros (0, 2, "uint8"));
%! assert (rayeval_paths ({}, 3), zeros (0, 2, "uint8"));

%!test
%! ## uint8 up to 255, uint16 from 256 on; classes never need uint16
%! cases = {
%!   {{255, [1 255]}},        "uint8",  [0 255 0; 0 1 255]
%!   {{256, [1 2]}},          "uint16", [0 256 0; 0 1 2]
%!   {{[3 65535]}, 255},      "uint16", [255 3 65535]
%!   {{[1 2]}, 255},          "uint8",  [255 1 2]
%!   {{{1}, {[2 300]}}},      "uint16", cat(3, [0 1 0], [0 2 300])
%! };
%! for k = 1:rows (cases)
%!   p = rayeval_paths (cases{k, 1}{:});
%!   assert (strcmp (class (p), cases{k, 2}), "case %d: %s", k, class (p));
%!   assert (isequal (double (p), cases{k, 3}), "case %d", k);
%! endfor

%!test
%! ## Pages: one list set per page, shorter pages padded with rows of 0
%! p = rayeval_paths ({{1, [1 2]}, {3}, {}}, {4, [5], zeros(1, 0)});
%! assert (size (p), [2 3 3]);
%! assert (p(:, :, 1), uint8 ([4 1 0; 4 1 2]));
%! assert (p(:, :, 2), uint8 ([5 3 0; 0 0 0]));
%! assert (p(:, :, 3), uint8 ([0 0 0; 0 0 0]));
%! q = rayeval_paths ({{[2 3 4]}, {1, 2, 3}}, {[9], [1 2 3]});
%! assert (q, cat (3, uint8 ([9 2 3 4; 0 0 0 0; 0 0 0 0]), uint8 ([1 1 0 0; 2 2 0 0; 3 3 0 0])));
%! ## one class for all pages; a single page is an R x K table
%! assert (rayeval_paths ({{1}, {2 3}}, 6), cat (3, uint8 ([6 1; 0 0]), uint8 ([6 2; 6 3])));
%! assert (rayeval_paths ({{1, [2 3]}}), uint8 ([0 1 0; 0 2 3]));

%!test
%! ## 'points' bounds the numbers; it may come with or without the classes
%! assert (rayeval_paths ({[1 3]}, 'points', 3), uint8 ([0 1 3]));
%! assert (rayeval_paths ({[1 3]}, 2, 'Points', int32 (3)), uint8 ([2 1 3]));

%!test
%! ## The built table evaluates to the bits of the table written by hand,
%! ## 2-D and 3-D, uint8 and uint16
%! O = 300;
%! t = (1:O);
%! pos = [cos(t); sin(0.7 * t); 0.01 * t];
%! co = (0.9 + 0.1 * sin(t.')) .* exp(1i * t.');
%! s2 = struct ("O", O, "positions", permute (cat (3, pos, pos + 1), [1 3 2]), "coefficients", [co, conj(co)]);
%! st = [0 0 0; 1 1 1]';
%! en = [2 0 1; -1 2 0]';
%! box = rayeval_boxes ([0.2 0.4 -1 1 -1 1]);
%! lists = {[1 2], [17 4 9], 250, [3 3 8 1], [299 300]};
%! byHand = uint16 ([0 1 2 0 0; 5 17 4 9 0; 0 250 0 0 0; 5 3 3 8 1; 0 299 300 0 0]);
%! built = rayeval_paths (lists, [0 5 0 5 0]);
%! assert (class (built), "uint16");
%! assert (isequal (built, byHand));
%! [L0, C0] = rayeval (byHand, s2, st, en, uint8 (5), int32 ([1 2]), box);
%! [L1, C1] = rayeval (built, s2, st, en, uint8 (5), int32 ([1 2]), box);
%! assert (isequal (L0, L1) && isequal (C0, C1));
%! small = rayeval_paths (lists(1:4), 5);
%! assert (class (small), "uint8");
%! [L0, C0] = rayeval (uint8 ([5 1 2 0 0; 5 17 4 9 0; 5 250 0 0 0; 5 3 3 8 1]), s2, st, en, uint8 (5), int32 ([2 1]));
%! [L1, C1] = rayeval (small, s2, st, en, uint8 (5), int32 ([2 1]));
%! assert (isequal (L0, L1) && isequal (C0, C1));
%! pages = rayeval_paths ({lists(1:2), lists([5 4 3])}, {[1 1], 0});
%! byHand3 = zeros (3, 5, 2, "uint16");
%! byHand3(:, :, 1) = [1 1 2 0 0; 1 17 4 9 0; 0 0 0 0 0];
%! byHand3(:, :, 2) = [0 299 300 0 0; 0 3 3 8 1; 0 250 0 0 0];
%! assert (isequal (pages, byHand3));
%! [L0, C0] = rayeval (byHand3, s2, [st st], [en en], uint8 (1), int32 ([1 2 2 1]), box);
%! [L1, C1] = rayeval (pages, s2, [st st], [en en], uint8 (1), int32 ([1 2 2 1]), box);
%! assert (isequal (L0, L1) && isequal (C0, C1));

%!test
%! ## Bad input: the message names the path (and page), the position, what
%! ## it must be and what came
%! cases = {
%!   {},                         "rayeval_paths:arguments", "expected the lists of point numbers"
%!   {[1 2]},                    "rayeval_paths:lists",   "argument 1 \\(lists\\) must be a cell vector, .*; got double of size 1 x 2\\."
%!   {{1, 2; 3, 4}},             "rayeval_paths:lists",   "must be a cell vector, .*; got cell of size 2 x 2\\."
%!   {{1, {2}}},                 "rayeval_paths:lists",   "not both; element 2 is a cell, element 1 is double of size 1 x 1\\."
%!   {{{1}, {2; 3}, {[1 2; 3 4]}}}, "rayeval_paths:lists", "^rayeval_paths: page 3 path 1 must be a real numeric vector of scene point numbers; got double of size 2 x 2\\.$"
%!   {{{1}, ones(2)}},           "rayeval_paths:lists",   "not both; element 1 is a cell, element 2 is double of size 2 x 2\\."
%!   {{{1}, {{2}}}},             "rayeval_paths:lists",   "page 2 path 1 must be a real numeric vector .*; got cell of size 1 x 1\\."
%!   {{1, "ab"}},                "rayeval_paths:lists",   "^rayeval_paths: path 2 must be a real numeric vector of scene point numbers; got char of size 1 x 2\\.$"
%!   {{1, [1 2i]}},              "rayeval_paths:lists",   "path 2 must be .*; got complex double of size 1 x 2\\."
%!   {{1, true}},                "rayeval_paths:lists",   "path 2 must be .*; got logical of size 1 x 1\\."
%!   {{[1 2], []}},              "rayeval_paths:lists",   "^rayeval_paths: path 2 must list at least one scene point; got an empty list \\(the line of sight, start straight to end, is rayeval_los\\)\\.$"
%!   {{{1}, {2, 3, zeros(1, 0)}}}, "rayeval_paths:lists", "^rayeval_paths: page 2 path 3 must list at least one scene point; got an empty list"
%!   {{[1 2], [2 0 3]}},         "rayeval_paths:points",  "^rayeval_paths: path 2 position 2 must be a scene point number 1\\.\\.65535; got 0 \\(point numbers are 1-based: 0-based numbers are the usual cause\\)\\.$"
%!   {{{[1 2]}, {3, [0 1]}}},    "rayeval_paths:points",  "^rayeval_paths: page 2 path 2 position 1 must be a scene point number 1\\.\\.65535; got 0 \\(point numbers are 1-based"
%!   {{1, [4 -2]}},              "rayeval_paths:points",  "^rayeval_paths: path 2 position 2 must be a scene point number 1\\.\\.65535; got -2\\.$"
%!   {{1, int8([4 -2])}},        "rayeval_paths:points",  "path 2 position 2 must be .*; got -2\\.$"
%!   {{[1 2.5]}},                "rayeval_paths:points",  "^rayeval_paths: path 1 position 2 must be a whole scene point number; got 2\\.5\\.$"
%!   {{[1 2], [3 NaN]}},         "rayeval_paths:points",  "path 2 position 2 must be a whole scene point number; got NaN\\.$"
%!   {{[1 2], [Inf 3]}},         "rayeval_paths:points",  "path 2 position 1 must be a whole scene point number; got Inf\\.$"
%!   {{[1 -Inf]}},               "rayeval_paths:points",  "got -Inf\\.$"
%!   {{[1 65536]}},              "rayeval_paths:points",  "^rayeval_paths: path 1 position 2 must be a scene point number 1\\.\\.65535 \\(the largest a uint16 table holds\\); got 65536\\.$"
%!   {{[1 2], [3 4]}, 'points', 3}, "rayeval_paths:points", "^rayeval_paths: path 2 position 2 must be a scene point number 1\\.\\.3 \\(the scene has 3 points\\); got 4\\.$"
%!   {{{1}, {[3 4]}}, 'points', 3}, "rayeval_paths:points", "^rayeval_paths: page 2 path 1 position 2 must be a scene point number 1\\.\\.3 \\(the scene has 3 points\\)"
%!   {{[1 0]}, 'points', 3},     "rayeval_paths:points",  "must be a scene point number 1\\.\\.3; got 0 \\(point numbers are 1-based"
%!   {{1}, 'points', -1},        "rayeval_paths:points",  "^rayeval_paths: option 'points' must be the number of scene points, a whole number 0 or more; got -1\\.$"
%!   {{1}, 'points', 2.5},       "rayeval_paths:points",  "got 2\\.5\\.$"
%!   {{1}, 'points', NaN},       "rayeval_paths:points",  "got NaN\\.$"
%!   {{1}, 'points', [3 4]},     "rayeval_paths:points",  "got double of size 1 x 2\\.$"
%!   {{1}, 'points'},            "rayeval_paths:arguments", "option 'points' must be followed by the number of scene points\\."
%!   {{1}, 0, 'pts', 3},         "rayeval_paths:arguments", "expected the option 'points' after the classes; got 'pts'\\."
%!   {{1}, 0, 3},                "rayeval_paths:arguments", "expected the option 'points' after the classes; got double of size 1 x 1\\."
%!   {{1, 2}, [1 2 3]},          "rayeval_paths:classes", "^rayeval_paths: argument 2 \\(classes\\) must be one class for every path or one per path \\(2 paths\\); got 3 values\\.$"
%!   {{1, 2}, []},               "rayeval_paths:classes", "\\(2 paths\\); got 0 values\\."
%!   {{1, 2}, [0 256]},          "rayeval_paths:classes", "^rayeval_paths: argument 2 \\(classes\\) entry 2 \\(path 2\\) must be a whole number 0\\.\\.255 \\(a class above 255 can never be requested\\); got 256\\.$"
%!   {{1, 2}, -1},               "rayeval_paths:classes", "^rayeval_paths: argument 2 \\(classes\\) must be a whole number 0\\.\\.255 .*; got -1\\.$"
%!   {{1, 2}, [1.5 1]},          "rayeval_paths:classes", "entry 1 \\(path 1\\) must be a whole number 0\\.\\.255 .*; got 1\\.5\\.$"
%!   {{1, 2}, [1 NaN]},          "rayeval_paths:classes", "entry 2 \\(path 2\\) .*; got NaN\\.$"
%!   {{1, 2}, "ab"},             "rayeval_paths:arguments", "expected the option 'points' after the classes; got 'ab'\\."
%!   {{1, 2}, true},             "rayeval_paths:classes", "must be a real numeric scalar or vector of classes; got logical of size 1 x 1\\."
%!   {{1, 2}, {1, 2}},           "rayeval_paths:classes", "must be a real numeric scalar or vector of classes; got cell of size 1 x 2\\."
%!   {{{1}, {2, 3}}, {0}},       "rayeval_paths:classes", "^rayeval_paths: argument 2 \\(classes\\) must hold one entry per page \\(2\\); got a cell of 1\\.$"
%!   {{{1}, {2, 3}}, {0, [1 2 3]}}, "rayeval_paths:classes", "^rayeval_paths: argument 2 \\(classes\\{2\\}\\) must be one class for every path or one per path \\(2 paths of page 2\\); got 3 values\\.$"
%!   {{{1}, {2, 3}}, {0, [1 300]}}, "rayeval_paths:classes", "^rayeval_paths: argument 2 \\(classes\\{2\\}\\) entry 2 \\(page 2 path 2\\) must be a whole number 0\\.\\.255"
%!   {{{1}, {2, 3}}, [1 2]},     "rayeval_paths:classes", "\\(3 paths of all pages\\); got 2 values\\."
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_paths (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (strcmp (err.identifier, cases{k, 2}), "case %d: %s %s", k, err.identifier, err.message);
%!   assert (strncmp (err.message, "rayeval_paths: ", 15), "case %d: %s", k, err.message);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor

%!test
%! ## The first fault in path order is the one reported
%! err = [];
%! try
%!   rayeval_paths ({[1 2], [3 0], [], [0 1]});
%! catch err
%! end_try_catch
%! assert (regexp (err.message, "^rayeval_paths: path 2 position 2 "), 1);
%! try
%!   rayeval_paths ({[1 2], [], [3 0]});
%! catch err
%! end_try_catch
%! assert (regexp (err.message, "^rayeval_paths: path 2 must list at least one"), 1);
