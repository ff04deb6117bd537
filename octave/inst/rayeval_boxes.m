function obstacles = rayeval_boxes(B)
% RAYEVAL_BOXES  The obstacles argument of RAYEVAL, built from a table of boxes.
%
%   obstacles = rayeval_boxes(B)
%   obstacles = rayeval_boxes()
%
%   Arguments
%     B  real double, N x 6: one axis-aligned box per row, as
%        [xmin xmax ymin ymax zmin zmax].  Each pair may also come in the
%        other order; both bounds belong to the box, and equal bounds give a
%        box of zero thickness.  A bound may be -Inf or Inf (a box without
%        end on that side), never NaN.  Without B, or with B = [], there is
%        no box.
%
%   Result
%     obstacles  struct with the fields RAYEVAL reads:
%                  O        double scalar: the number of boxes N
%                  x, y, z  double, 3 x N: column i holds the bounds of box i
%                           on that axis in rows 1 and 2; row 3 is 0 (not
%                           used)
%
%   Errors
%     B of another class, complex or sparse, not N x 6, or holding NaN is
%     rejected with a message that names the argument, what it must be and
%     what came, for example
%       'rayeval_boxes: argument 1 (B) must be N x 6, one box per row as [xmin xmax ymin ymax zmin zmax]; got 2 x 4.'
%
%   Example
%     obstacles = rayeval_boxes([0.4 0.6  1.4 1.6  -0.1 0.1;  2 3  0 1  0 5])
%     none = rayeval_boxes()
%
%   OBSTACLES holds two boxes (obstacles.O = 2, obstacles.x = [0.4 2; 0.6 3;
%   0 0]); NONE holds none (none.O = 0).
%
%   See also RAYEVAL, RAYEVAL_SCENE.

if nargin < 1 || (isa(B, 'double') && isequal(size(B), [0 0]))
    B = zeros(0, 6);
end
if ~isa(B, 'double') || ~isreal(B) || issparse(B)
    error('rayeval_boxes:B', ...
          'rayeval_boxes: argument 1 (B) must be a full real double array; got %s.', rayeval_class_text(B));
end
if ndims(B) > 2 || size(B, 2) ~= 6
    error('rayeval_boxes:B', ...
          'rayeval_boxes: argument 1 (B) must be N x 6, one box per row as [xmin xmax ymin ymax zmin zmax]; got %s.', ...
          rayeval_size_text(size(B)));
end
bad = find(isnan(B), 1);
if ~isempty(bad)
    [box, bound] = ind2sub(size(B), bad);
    names = {'xmin', 'xmax', 'ymin', 'ymax', 'zmin', 'zmax'};
    error('rayeval_boxes:B', ...
          'rayeval_boxes: argument 1 (B) must hold no NaN; box %d (row %d) has the bound %s = NaN.', ...
          box, box, names{bound});
end

N = size(B, 1);
unused = zeros(1, N);
obstacles = struct('O', N, 'x', [B(:, 1:2).'; unused], 'y', [B(:, 3:4).'; unused], ...
                   'z', [B(:, 5:6).'; unused]);
end

% The layout rayeval reads: bounds in rows 1 and 2, one column per box
%!test
%! B = [1 2 3 4 5 6; -1 -2 -3 -4 -5 -6];
%! b = rayeval_boxes (B);
%! assert (fieldnames (b), {"O"; "x"; "y"; "z"});
%! assert (b.O, 2);
%! assert (class (b.O), "double");
%! assert (b.x, [1 -1; 2 -2; 0 0]);
%! assert (b.y, [3 -3; 4 -4; 0 0]);
%! assert (b.z, [5 -5; 6 -6; 0 0]);

% No box: no argument, [] or a 0 x 6 table
%!test
%! for b = {rayeval_boxes(), rayeval_boxes([]), rayeval_boxes(zeros (0, 6))}
%!   assert (b{1}.O, 0);
%!   assert (size (b{1}.x), [3 0]);
%!   assert (size (b{1}.y), [3 0]);
%!   assert (size (b{1}.z), [3 0]);
%! endfor

% The boxes block rayeval's segments as the struct written out by hand
%!test
%! s = struct ("O", 3, "positions", reshape ([1 0 0; 1 1 0; 0 1 0]', 3, 1, 3), "coefficients", [0.5; 0.5; 2]);
%! paths = uint8 ([0 1 2 0; 0 1 2 3]);
%! call = @(obstacles) rayeval (paths, s, [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1), obstacles);
%! [len, c] = call (rayeval_boxes ([0.4 0.6 1.4 1.6 -0.1 0.1]));
%! assert (len, [2; 4]);
%! assert (c, [0; 0.5]);
%! byHand = struct ("O", 1, "x", [0.4; 0.6; 0], "y", [1.4; 1.6; 0], "z", [-0.1; 0.1; 0]);
%! [len0, c0] = call (byHand);
%! assert (isequal (len, len0) && isequal (c, c0));
%! ## no box: as without the argument
%! [len, c] = call (rayeval_boxes ());
%! assert (len, [2 + sqrt(2); 4]);
%! assert (c, [0.25; 0.5]);
%! ## bounds the other way round, and a box without end below z = 0.05:
%! ## every segment of the paths lies in the plane z = 0
%! [len, c] = call (rayeval_boxes ([0.6 0.4 1.6 1.4 0.1 -0.1]));
%! assert (len, [2; 4]);
%! [len, c] = call (rayeval_boxes ([-Inf Inf -Inf Inf -Inf 0.05]));
%! assert (len, [0; 0]);
%! assert (c, [0; 0]);

% Bad input: the message names the argument, what it must be and what came
%!test
%! box = [0 1 0 1 0 1];
%! cases = {
%!   {single(box)},          "must be a full real double array; got single\\."
%!   {int16(box)},           "must be a full real double array; got int16\\."
%!   {box * 1i},             "must be a full real double array; got complex double\\."
%!   {sparse(box)},          "must be a full real double array; got sparse double\\."
%!   {true(1, 6)},           "got logical\\."
%!   {{box}},                "got cell\\."
%!   {box(1:4)},             "must be N x 6, one box per row as \\[xmin xmax ymin ymax zmin zmax\\]; got 1 x 4\\."
%!   {box'},                 "must be N x 6, .*; got 6 x 1\\."
%!   {ones(2, 6, 2)},        "must be N x 6, .*; got 2 x 6 x 2\\."
%!   {[box; 0 1 0 1 NaN 1]}, "must hold no NaN; box 2 \\(row 2\\) has the bound zmin = NaN\\."
%!   {[NaN box(2:end)]},     "box 1 \\(row 1\\) has the bound xmin = NaN\\."
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_boxes (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (err.identifier, "rayeval_boxes:B");
%!   assert (strncmp (err.message, "rayeval_boxes: argument 1 (B) ", 30), "case %d: %s", k, err.message);
%!   assert (! isempty (regexp (err.message, cases{k, 2}, "once")), "case %d: %s", k, err.message);
%! endfor
