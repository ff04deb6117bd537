function [row, page] = rayeval_rowmap(paths, class, selection)
% RAYEVAL_ROWMAP  The path table row behind every cell of RAYEVAL's results.
%
%   [row, page] = rayeval_rowmap(paths, class, selection)
%
%   RAYEVAL returns one result row per admitted table row, not one per
%   table row: rows of another class and rows whose column 2 is 0 are left
%   out, and in an R x K x P table column k ranks the rows of page
%   selection(k) and ends in zero cells below that page's own count.  Such a
%   filler cell looks exactly like a path blocked on its first segment
%   (length 0, coefficient 0).  RAYEVAL_ROWMAP names the table row of every
%   cell, and tells the fillers apart.
%
%   Arguments
%     paths      uint8 or uint16, R x K or R x K x P, K >= 2: the path table
%                handed to RAYEVAL
%     class      the CLASS handed to RAYEVAL: a uint8 scalar, or a real
%                numeric scalar holding a whole number 0..255
%     selection  int32, 1 x S: the SELECTION handed to RAYEVAL; for an
%                R x K x P table every entry is a page, 1..P
%     The admission rule is RAYEVAL's: a row is admitted when its class
%     (column 1) is 0 or equals CLASS (a uint16 class above 255 never does)
%     and its column 2 is not 0.  The scene is not needed: the selection is
%     not checked against its scene columns here.
%
%   Results
%     row   double, M x S, the size of RAYEVAL's results for the same PATHS,
%           CLASS and SELECTION: row(i, k) is the 1-based table row behind
%           result cell (i, k), 0 for a filler cell
%     page  double, M x S: the page of that row, selection(k) for an
%           R x K x P table and 1 for an R x K table; 0 for a filler cell
%     Result row i of column k is the i-th admitted row of the table (R x K)
%     or of page selection(k) (R x K x P).  M is the number of admitted
%     rows (R x K) or the largest such number over the selected pages
%     (R x K x P); the cells below a page's own count are the fillers.
%
%   With [L, C] = rayeval(paths, scene, starts, ends, class, selection, ...):
%     blocked = row > 0 & C == 0;     % a path that was stopped
%     filler = row == 0;              % no path at all
%   and the lengths as delays (seconds, positions in metres) only where a
%   path is not blocked, NaN elsewhere:
%     c0 = 299792458;
%     ok = row > 0 & C ~= 0;
%     delay = nan(size(L));
%     delay(ok) = L(ok) / c0;
%
%   Errors
%     A missing argument, PATHS that are not uint8 or uint16 or have fewer
%     than 2 columns, a CLASS that is not a whole number 0..255, and a
%     SELECTION that is not an int32 row or names a page the table does
%     not have are rejected with a message in RAYEVAL's style, for example
%       'rayeval_rowmap: argument 3 (selection) entry 2 must be a page of the path table in 1..2; got 3.'
%
%   Example
%     paths = zeros(3, 3, 2, 'uint8');
%     paths(:, :, 1) = [0 1 2; 5 1 0; 3 2 0];
%     paths(:, :, 2) = [0 0 0; 3 2 1; 0 0 0];
%     [row, page] = rayeval_rowmap(paths, uint8(3), int32([1 2 1]))
%
%   Page 1 admits its rows 1 and 3 (row 2 is of class 5), page 2 only its
%   row 2 (row 1 has no first point): row = [1 2 1; 3 0 3] and
%   page = [1 2 1; 1 0 1].  The cell (2, 2) is a filler.
%
%   See also RAYEVAL, RAYEVAL_PATHS, RAYEVAL_LOS.

if nargin < 3
    error('rayeval_rowmap:arguments', ...
          'rayeval_rowmap: expected 3 arguments (paths, class, selection); got %d.', nargin);
end
if ~isa(paths, 'uint8') && ~isa(paths, 'uint16')
    error('rayeval_rowmap:paths', ...
          'rayeval_rowmap: argument 1 (paths) must be uint8 or uint16; got %s.', describe(paths));
end
requested = readClass(class);
selection = readSelection(selection);

% RAYEVAL takes a table of three dimensions page by page; one of two, or
% of four and more, is the R x K table of its first two extents.
R = size(paths, 1);
K = size(paths, 2);
threeD = ndims(paths) == 3;
if K < 2
    error('rayeval_rowmap:paths', ...
          'rayeval_rowmap: argument 1 (paths) must have at least 2 columns; got %s.', describe(paths));
end
if ~threeD && numel(paths) < R * K
    error('rayeval_rowmap:paths', ...
          'rayeval_rowmap: argument 1 (paths) must hold rows*columns = %d elements; got %d.', ...
          R * K, numel(paths));
end
S = numel(selection);

if ~threeD
    % A column in every case: find gives 0 x 0 for a table of one row that
    % is not admitted, and RAYEVAL gives 0 x S.
    admitted = reshape(find(isAdmitted(paths(:, 1, 1), paths(:, 2, 1), requested)), [], 1);
    row = repmat(admitted, 1, S);
    page = ones(size(row));
    return;
end

P = size(paths, 3);
bad = find(selection < 1 | selection > P, 1);
if ~isempty(bad)
    error('rayeval_rowmap:selection', ...
          'rayeval_rowmap: argument 3 (selection) entry %d must be a page of the path table in 1..%d; got %d.', ...
          bad, P, selection(bad));
end
% Admitted rows, page by page: column v of RANKED lists the admitted rows
% of page v in order, then zeros.
A = isAdmitted(reshape(paths(:, 1, :), R, P), reshape(paths(:, 2, :), R, P), requested);
counts = sum(A, 1);
[r, v] = find(A);
r = reshape(r, [], 1);
v = reshape(v, [], 1);
ranked = zeros(max([counts 0]), P);
if ~isempty(r)
    start = cumsum([0 counts(1:end - 1)]);
    rank = (1:numel(r)).' - reshape(start(v), [], 1);
    ranked(rank + (v - 1) * size(ranked, 1)) = r;
end
M = max([counts(selection) 0]);
row = ranked(1:M, selection);
page = repmat(selection, M, 1);
page(row == 0) = 0;
end

function admitted = isAdmitted(classColumn, firstPoint, requested)
% Compared as numbers: a uint16 class of 259 is not the class 3.
admitted = (classColumn == 0 | double(classColumn) == requested) & firstPoint ~= 0;
end

function requested = readClass(class)
% As RAYEVAL reads it: the first value of a non-empty uint8 array, or the
% value of any real numeric scalar that is a whole number 0..255.
if isa(class, 'uint8') && ~isempty(class)
    requested = double(class(1));
    return;
end
if ~isnumeric(class) || ~isreal(class) || numel(class) ~= 1
    error('rayeval_rowmap:class', ...
          'rayeval_rowmap: argument 2 (class) must be a non-empty uint8 or a real numeric scalar; got %s.', ...
          describe(class));
end
requested = double(class);
if ~(requested >= 0 && requested <= 255 && requested == fix(requested))
    if isinteger(class)
        got = sprintf('%d', class);
    else
        got = num2str(double(class));
    end
    error('rayeval_rowmap:class', ...
          'rayeval_rowmap: argument 2 (class) must be a whole number in 0..255; got %s.', got);
end
end

function selection = readSelection(selection)
if ~isa(selection, 'int32')
    error('rayeval_rowmap:selection', ...
          'rayeval_rowmap: argument 3 (selection) must be int32; got %s.', describe(selection));
end
if ~(ndims(selection) == 2 && (size(selection, 1) == 1 || isequal(size(selection), [0 0])))
    error('rayeval_rowmap:selection', ...
          'rayeval_rowmap: argument 3 (selection) must be a 1 x S row, one entry per result column; got %s.', ...
          describe(selection));
end
selection = double(reshape(selection, 1, []));
bad = find(selection < 1, 1);
if ~isempty(bad)
    error('rayeval_rowmap:selection', ...
          'rayeval_rowmap: argument 3 (selection) entry %d must be a scene column (1 or more); got %d.', ...
          bad, selection(bad));
end
end

function text = describe(x)
% What came, as RAYEVAL's messages say it: "double of size 2x4".
text = class(x);
if isnumeric(x) && ~isreal(x)
    text = ['complex ' text];
end
dims = sprintf('%dx', size(x));
text = sprintf('%s of size %s', text, dims(1:end - 1));
end

%!shared scene, st, en, box, cls
%! ## 40 points in 4 scene columns, spread by a fixed sequence (no random
%! ## state), complex coefficients, one of them 0; boxes that block some
%! ## first segments, some later ones
%! spread = @(a) 10 * (mod (a * 0.6180339887498949, 1) - 0.5);
%! O = 40; V = 4;
%! t = reshape (1:3 * V * O, 3, V, O);
%! co = reshape (exp (1i * (1:O * V)) .* (0.5 + mod ((1:O * V) * 0.37, 0.5)), O, V);
%! co(7, 2) = 0;
%! scene = struct ("O", O, "positions", spread (t), "coefficients", co);
%! st = [spread(1:3:18); spread(2:3:18); spread(3:3:18) + 0.5];
%! en = [spread(101:3:118); spread(102:3:118); spread(103:3:118) - 0.5];
%! ## the third box holds the start of entry 6
%! box = rayeval_boxes ([-1 1 -1 1 -1 1; 2 4 -5 5 -0.2 0.2; reshape([st(:, 6)' - 0.1; st(:, 6)' + 0.1], 1, 6)]);
%! cls = uint8 (3);

%!test
%! ## The help example
%! paths = zeros (3, 3, 2, "uint8");
%! paths(:, :, 1) = [0 1 2; 5 1 0; 3 2 0];
%! paths(:, :, 2) = [0 0 0; 3 2 1; 0 0 0];
%! [row, page] = rayeval_rowmap (paths, uint8 (3), int32 ([1 2 1]));
%! assert (row, [1 2 1; 3 0 3]);
%! assert (page, [1 2 1; 1 0 1]);
%! assert (class (row), "double");

%!function check_cells (paths, scene, st, en, c, sel, box)
%!  ## Every cell: the same size as rayeval's results; where row > 0 the
%!  ## bits of rayeval on that one row alone, for that entry alone; where
%!  ## row == 0 (a filler) page == 0 and both results 0.
%!  [L, C] = rayeval (paths, scene, st(:, 1:numel (sel)), en(:, 1:numel (sel)), c, sel, box);
%!  [row, page] = rayeval_rowmap (paths, c, sel);
%!  assert (size (row), size (L));
%!  assert (size (page), size (L));
%!  for k = 1:numel (sel)
%!    for i = 1:rows (L)
%!      if (row(i, k) == 0)
%!        assert (page(i, k), 0);
%!        assert (L(i, k) == 0 && C(i, k) == 0, "filler (%d, %d) has a result", i, k);
%!        continue;
%!      endif
%!      [l, q] = rayeval (paths(row(i, k), :, page(i, k)), scene, st(:, k), en(:, k), c, sel(k), box);
%!      assert (isequal (l, L(i, k)) && isequal (q, C(i, k)), "cell (%d, %d), row %d", i, k, row(i, k));
%!    endfor
%!  endfor
%!endfunction

%!test
%! ## R x K: rows of other classes, without a first point, with a uint16
%! ## class that is 3 modulo 256, a 0 in the middle; repeated entries
%! t = uint16 ([0 1 2 3; 5 4 5 0; 3 0 7 8; 3 9 0 0; 259 10 11 0; 0 12 13 14;
%!              7 0 0 0; 3 7 15 0; 0 16 0 17; 255 18 19 20; 3 21 22 23; 0 24 25 1]);
%! [row, page] = rayeval_rowmap (t, cls, int32 ([1 2 2 4 3]));
%! assert (row, repmat ([1; 4; 6; 8; 9; 11; 12], 1, 5));
%! assert (page, ones (7, 5));
%! check_cells (t, scene, st, en, cls, int32 ([1 2 2 4 3]), box);
%! check_cells (uint8 (t(t(:, 1) < 256, :)), scene, st, en, cls, int32 ([4 1 2]), box);
%! check_cells (t, scene, st, en, uint8 (0), int32 ([3 3 1]), box);
%! ## the class as a whole number of another numeric class
%! assert (isequal (rayeval_rowmap (t, 3, int32 ([1 1])), rayeval_rowmap (t, cls, int32 ([1 1]))));
%! assert (isequal (rayeval_rowmap (t, int16 (3), int32 (1)), row(:, 1)));
%! assert (isequal (rayeval_rowmap (t, uint8 ([3 5]), int32 (1)), row(:, 1)));

%!test
%! ## R x K x P: pages of different admitted counts, fillers below the
%! ## shorter ones, pages asked for twice, a page never asked for
%! t = zeros (6, 4, 4, "uint8");
%! t(:, :, 1) = [0 1 2 0; 3 3 0 0; 4 5 6 7; 0 0 8 9; 3 10 11 12; 0 13 0 0];
%! t(:, :, 2) = [9 1 0 0; 0 14 15 0; 0 0 0 0; 0 0 0 0; 0 0 0 0; 0 0 0 0];
%! t(:, :, 3) = [3 16 17 18; 3 19 0 0; 3 20 21 0; 0 22 23 24; 0 25 0 26; 3 27 28 29];
%! t(:, :, 4) = [5 30 0 0; 0 0 31 0; 6 32 33 0; 0 0 0 0; 7 34 35 36; 0 0 0 0];
%! sel = int32 ([2 1 3 2 1 4]);
%! [row, page] = rayeval_rowmap (t, cls, sel);
%! want = zeros (6, 6);
%! want(1, [1 4]) = 2;
%! want(1:4, [2 5]) = repmat ([1; 2; 5; 6], 1, 2);
%! want(:, 3) = (1:6)';
%! assert (row, want);
%! assert (page, double (sel) .* (want > 0));
%! check_cells (t, scene, st, en, cls, sel, box);
%! ## page 4 admits nothing: its column is all filler
%! check_cells (t, scene, st, en, uint8 (0), int32 ([4 1 4]), box);
%! [row, page] = rayeval_rowmap (t, uint8 (0), int32 ([4 4]));
%! assert (size (row), [0 2]);
%! ## uint16 and a class above 255: 259 is not 3, and page 3 now admits 5
%! u = uint16 (t);
%! u(1, 1, 3) = 259;
%! [row, page] = rayeval_rowmap (u, cls, sel);
%! assert (row(:, 3), [2; 3; 4; 5; 6]);
%! assert (row(:, 2), [1; 2; 5; 6; 0]);
%! check_cells (u, scene, st, en, cls, sel, box);

%!test
%! ## The checks see both kinds of zero result: blocked paths and fillers
%! t = zeros (6, 4, 4, "uint8");
%! t(:, :, 1) = [0 1 2 0; 3 3 0 0; 4 5 6 7; 0 0 8 9; 3 10 11 12; 0 13 0 0];
%! t(:, :, 2) = [9 1 0 0; 0 14 15 0; 0 0 0 0; 0 0 0 0; 0 0 0 0; 0 0 0 0];
%! t(:, :, 3) = [3 16 17 18; 3 19 0 0; 3 20 21 0; 0 22 23 24; 0 25 0 26; 3 27 28 29];
%! t(:, :, 4) = [5 30 0 0; 0 0 31 0; 6 32 33 0; 0 0 0 0; 7 34 35 36; 0 0 0 0];
%! sel = int32 ([2 1 3 2 1 4]);
%! [L, C] = rayeval (t, scene, st, en, cls, sel, box);
%! row = rayeval_rowmap (t, cls, sel);
%! assert (any (row(:) > 0 & C(:) == 0), "no blocked path");
%! assert (any (row(:) > 0 & C(:) == 0 & L(:) == 0), "no path blocked on its first segment");
%! assert (any (row(:) == 0), "no filler");
%! assert (nnz (row > 0 & C ~= 0) >= 8, "too few paths that go through");
%! ## the delays of the help, only where a path is not blocked
%! c0 = 299792458;
%! ok = row > 0 & C ~= 0;
%! delay = nan (size (L));
%! delay(ok) = L(ok) / c0;
%! assert (isequal (isnan (delay), ! ok));
%! assert (delay(ok), L(ok) / c0);

%!test
%! ## No entry, and tables of other shapes, sized as rayeval sizes them:
%! ## 2-D M x 0, 3-D 0 x 0, a table of four dimensions is its first page,
%! ## one row that is not admitted 0 x S, one that is 1 x S
%! t2 = uint8 ([0 1; 3 2; 4 3]);
%! t3 = cat (3, t2, uint8 ([0 0; 0 0; 3 4]));
%! t4 = cat (4, t3, t3 + 1);
%! for c = {{t2, int32([])}, {t2, zeros(1, 0, "int32")}, {t3, zeros(1, 0, "int32")}, ...
%!          {t4, int32([1 2 2])}, {zeros(0, 2, "uint8"), int32([1 1])}, {zeros(0, 3, 2, "uint16"), int32([2 1])}, ...
%!          {uint8([5 1]), int32([1 1 1])}, {uint8([3 0]), int32([1 1])}, {uint8([3 1]), int32([1 1])}, ...
%!          {uint16([0 1 2]), int32([])}}
%!   [t, sel] = c{1}{:};
%!   [L, C] = rayeval (t, scene, st(:, 1:numel (sel)), en(:, 1:numel (sel)), cls, sel);
%!   [row, page] = rayeval_rowmap (t, cls, sel);
%!   assert (size (row), size (L));
%!   assert (size (page), size (L));
%! endfor
%! assert (rayeval_rowmap (t2, cls, zeros (1, 0, "int32")), zeros (2, 0));
%! assert (rayeval_rowmap (t4, cls, int32 ([1 2 2])), repmat ([1; 2], 1, 3));
%! check_cells (t4, scene, st, en, cls, int32 ([1 2 2]), box);

%!test
%! ## Bad input: the message names the argument, what it must be and what came
%! t = uint8 ([0 1 2; 3 1 0]);
%! t3 = cat (3, t, t);
%! cases = {
%!   {t, cls},                    "rayeval_rowmap:arguments", "^rayeval_rowmap: expected 3 arguments \\(paths, class, selection\\); got 2\\.$"
%!   {double(t), cls, int32(1)},  "rayeval_rowmap:paths", "^rayeval_rowmap: argument 1 \\(paths\\) must be uint8 or uint16; got double of size 2x3\\.$"
%!   {int16(t), cls, int32(1)},   "rayeval_rowmap:paths", "got int16 of size 2x3\\.$"
%!   {{t}, cls, int32(1)},        "rayeval_rowmap:paths", "got cell of size 1x1\\.$"
%!   {uint8([0; 1]), cls, int32(1)}, "rayeval_rowmap:paths", "^rayeval_rowmap: argument 1 \\(paths\\) must have at least 2 columns; got uint8 of size 2x1\\.$"
%!   {zeros(2, 1, 3, "uint16"), cls, int32(1)}, "rayeval_rowmap:paths", "at least 2 columns; got uint16 of size 2x1x3\\.$"
%!   {zeros(2, 2, 1, 0, "uint8"), cls, int32(1)}, "rayeval_rowmap:paths", "^rayeval_rowmap: argument 1 \\(paths\\) must hold rows\\*columns = 4 elements; got 0\\.$"
%!   {t, uint8([]), int32(1)},    "rayeval_rowmap:class", "^rayeval_rowmap: argument 2 \\(class\\) must be a non-empty uint8 or a real numeric scalar; got uint8 of size 0x0\\.$"
%!   {t, [3 4], int32(1)},        "rayeval_rowmap:class", "got double of size 1x2\\.$"
%!   {t, true, int32(1)},         "rayeval_rowmap:class", "got logical of size 1x1\\.$"
%!   {t, "3", int32(1)},          "rayeval_rowmap:class", "got char of size 1x1\\.$"
%!   {t, 3i, int32(1)},           "rayeval_rowmap:class", "got complex double of size 1x1\\.$"
%!   {t, 256, int32(1)},          "rayeval_rowmap:class", "^rayeval_rowmap: argument 2 \\(class\\) must be a whole number in 0\\.\\.255; got 256\\.$"
%!   {t, -1, int32(1)},           "rayeval_rowmap:class", "got -1\\.$"
%!   {t, 2.5, int32(1)},          "rayeval_rowmap:class", "got 2\\.5\\.$"
%!   {t, NaN, int32(1)},          "rayeval_rowmap:class", "got NaN\\.$"
%!   {t, int16(-4), int32(1)},    "rayeval_rowmap:class", "got -4\\.$"
%!   {t, uint16(300), int32(1)},  "rayeval_rowmap:class", "got 300\\.$"
%!   {t, cls, 1},                 "rayeval_rowmap:selection", "^rayeval_rowmap: argument 3 \\(selection\\) must be int32; got double of size 1x1\\.$"
%!   {t, cls, uint32(1)},         "rayeval_rowmap:selection", "must be int32; got uint32 of size 1x1\\.$"
%!   {t, cls, int32([1; 2])},     "rayeval_rowmap:selection", "^rayeval_rowmap: argument 3 \\(selection\\) must be a 1 x S row, one entry per result column; got int32 of size 2x1\\.$"
%!   {t, cls, zeros(0, 2, "int32")}, "rayeval_rowmap:selection", "got int32 of size 0x2\\.$"
%!   {t, cls, int32([1 0])},      "rayeval_rowmap:selection", "^rayeval_rowmap: argument 3 \\(selection\\) entry 2 must be a scene column \\(1 or more\\); got 0\\.$"
%!   {t3, cls, int32([1 -3])},    "rayeval_rowmap:selection", "entry 2 must be a scene column \\(1 or more\\); got -3\\.$"
%!   {t3, cls, int32([1 2 3])},   "rayeval_rowmap:selection", "^rayeval_rowmap: argument 3 \\(selection\\) entry 3 must be a page of the path table in 1\\.\\.2; got 3\\.$"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_rowmap (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (strcmp (err.identifier, cases{k, 2}), "case %d: %s %s", k, err.identifier, err.message);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor
