function scene = rayeval_scene(positions, coefficients)
% RAYEVAL_SCENE  The scene argument of RAYEVAL, built from positions and coefficients.
%
%   scene = rayeval_scene(positions, coefficients)
%
%   Arguments
%     positions     real double, 3 x V x O: positions(:, v, p) is scene point
%                   p in scene column v.  With one scene column (V = 1) it
%                   may also be 3 x O: positions(:, p) is point p.
%     coefficients  double, O x V, real or complex: coefficients(p, v)
%                   belongs to point p in scene column v.
%     O (the number of points) and V (the number of scene columns) are read
%     from COEFFICIENTS, and POSITIONS must agree with them.  Every value
%     must be finite.
%
%     A 1 x O row of coefficients (O > 1) is taken as the column of O
%     points in one scene column when POSITIONS is 3 x 1 x O.  With 3 x O
%     positions it is refused: that pair reads both as O points in one
%     scene column and as one point in O scene columns.  Pass the
%     coefficients as a column (coefficients(:) or coefficients.'); build a
%     scene of one point in several scene columns as the struct directly,
%     struct('O', 1, 'positions', p, 'coefficients', c), with p 3 x V and c
%     1 x V.
%
%   Result
%     scene  struct with the fields RAYEVAL reads:
%              O             double scalar: the number of points
%              positions     double, 3 x V x O
%              coefficients  double, O x V, as given
%
%   Errors
%     A missing argument, an argument that is not double (or, for
%     POSITIONS, not real), a sparse array, shapes that do not agree, or a
%     NaN or Inf value are rejected with a message that names the argument,
%     what it must be and what came, for example
%       'rayeval_scene: argument 1 (positions) must be 3 x V x O = 3 x 1 x 3 to match the 3 x 1 coefficients (or 3 x 3 for one scene column); got 2 x 3.'
%     A row of coefficients with 3 x O positions gets a message that says
%     so, beginning
%       'rayeval_scene: argument 2 (coefficients) is a 1 x 3 row and the positions are 3 x 3: ...'
%
%   Example
%     p = [1 0 0; 1 1 0; 0 1 0]';
%     scene = rayeval_scene(p, [0.5; 0.5; 2])
%     twoColumns = rayeval_scene(cat(3, [0 0 0; 1 0 0]', [0 1 0; 2 1 0]'), [1 1; 0.5 0.5i])
%
%   The first call describes three points in one scene column (scene.O = 3,
%   scene.positions is 3 x 1 x 3); the second two points in two scene
%   columns (twoColumns.O = 2, twoColumns.positions is 3 x 2 x 2).
%
%   See also RAYEVAL, RAYEVAL_BOXES.

if nargin < 2
    error('rayeval_scene:arguments', ...
          'rayeval_scene: expected 2 arguments (positions, coefficients); got %d.', nargin);
end
if ~isa(coefficients, 'double') || issparse(coefficients)
    error('rayeval_scene:coefficients', ...
          'rayeval_scene: argument 2 (coefficients) must be a full double array, real or complex; got %s.', ...
          rayeval_class_text(coefficients));
end
if ndims(coefficients) > 2
    error('rayeval_scene:coefficients', ...
          'rayeval_scene: argument 2 (coefficients) must be an O x V matrix; got %s.', ...
          rayeval_size_text(size(coefficients)));
end
if ~isa(positions, 'double') || ~isreal(positions) || issparse(positions)
    error('rayeval_scene:positions', ...
          'rayeval_scene: argument 1 (positions) must be a full real double array; got %s.', ...
          rayeval_class_text(positions));
end

[O, V] = size(coefficients);
given = size(positions);
given(end + 1:3) = 1;
% A 1 x O row of coefficients (O > 1) reads as O points in one scene column
% or as one point in O scene columns.  Positions of 3 x 1 x O leave only
% the first reading; 3 x O positions fit both (the host drops the trailing
% extent of 3 x O x 1), and guessing would give wrong numbers silently.
if O == 1 && V > 1 && numel(given) == 3
    if isequal(given, [3 1 V])
        coefficients = coefficients.';
        [O, V] = size(coefficients);
    elseif isequal(given, [3 V 1])
        error('rayeval_scene:coefficients', ...
              ['rayeval_scene: argument 2 (coefficients) is a 1 x %d row and the positions are 3 x %d: ' ...
               'that reads as %d points in one scene column and as one point in %d scene columns.  ' ...
               'For %d points pass the coefficients as a column (coefficients(:) or coefficients.''); ' ...
               'a scene of one point in %d scene columns is built as the struct directly: ' ...
               'struct(''O'', 1, ''positions'', p, ''coefficients'', c).'], ...
              V, V, V, V, V, V);
    end
end
fits = numel(given) == 3 && (isequal(given, [3 V O]) || (V == 1 && isequal(given, [3 O 1])));
if ~fits
    alternative = '';
    if V == 1
        alternative = sprintf(' (or 3 x %d for one scene column)', O);
    end
    error('rayeval_scene:positions', ...
          'rayeval_scene: argument 1 (positions) must be 3 x V x O = %s to match the %s coefficients%s; got %s.', ...
          rayeval_size_text([3 V O]), rayeval_size_text([O V]), alternative, rayeval_size_text(size(positions)));
end
positions = reshape(positions, [3 V O]);

bad = find(~isfinite(positions), 1);
if ~isempty(bad)
    [i, v, p] = ind2sub([3 V O], bad);
    error('rayeval_scene:positions', ...
          'rayeval_scene: argument 1 (positions) must hold finite values; positions(%d, %d, %d) (point %d, scene column %d) is %s.', ...
          i, v, p, p, v, num2str(positions(bad)));
end
bad = find(~isfinite(coefficients), 1);
if ~isempty(bad)
    [p, v] = ind2sub([O V], bad);
    error('rayeval_scene:coefficients', ...
          'rayeval_scene: argument 2 (coefficients) must hold finite values; coefficients(%d, %d) is %s.', ...
          p, v, num2str(coefficients(bad)));
end

scene = struct('O', O, 'positions', positions, 'coefficients', coefficients);
end

%!shared p3
%! p3 = [1 0 0; 1 1 0; 0 1 0]';

% One scene column, given as 3 x O or as 3 x 1 x O: the same scene
%!test
%! s = rayeval_scene (p3, [0.5; 0.5i; 2]);
%! assert (fieldnames (s), {"O"; "positions"; "coefficients"});
%! assert (s.O, 3);
%! assert (class (s.O), "double");
%! assert (size (s.positions), [3 1 3]);
%! assert (s.positions(:, 1, 2), [1; 1; 0]);
%! assert (s.coefficients, [0.5; 0.5i; 2]);
%! assert (rayeval_scene (reshape (p3, 3, 1, 3), [0.5; 0.5i; 2]), s);

% Several scene columns
%!test
%! pos = zeros (3, 2, 4);
%! pos(:) = 1:24;
%! c = reshape (1:8, 4, 2) * (1 + 1i);
%! s = rayeval_scene (pos, c);
%! assert (s.O, 4);
%! assert (s.positions, pos);
%! assert (s.coefficients, c);

% A row of coefficients: with 3 x 1 x O positions it is the column of O
% points in one scene column; with 3 x O positions (3 x V x 1 once the
% trailing extent 1 is dropped) it is refused, and the scene of one point
% in several scene columns is the struct written directly
%!test
%! s = rayeval_scene (reshape (p3, 3, 1, 3), [0.5 0.5i 2]);
%! assert (isequal (s, rayeval_scene (p3, [0.5; 0.5i; 2])));
%! assert (size (s.coefficients), [3 1]);
%! err = [];
%! try
%!   rayeval_scene (p3, [0.3 0.2i -0.25]);
%! catch err
%! end_try_catch
%! assert (! isempty (err));
%! assert (err.identifier, "rayeval_scene:coefficients");
%! assert (err.message, ["rayeval_scene: argument 2 (coefficients) is a 1 x 3 row and the positions are 3 x 3: " ...
%!                       "that reads as 3 points in one scene column and as one point in 3 scene columns.  " ...
%!                       "For 3 points pass the coefficients as a column (coefficients(:) or coefficients.'); " ...
%!                       "a scene of one point in 3 scene columns is built as the struct directly: " ...
%!                       "struct('O', 1, 'positions', p, 'coefficients', c)."]);
%! ## one point in two scene columns, as the message says
%! p = [3 0; 4 0; 0 5];
%! c = [0.5 0.25];
%! one = struct ("O", 1, "positions", p, "coefficients", c);
%! [len, co] = rayeval (uint8 ([0 1]), one, [0 0; 0 0; 0 0], [3 0; 4 0; 1 7], uint8 (0), int32 ([1 2]));
%! assert (len, [6, 7]);
%! assert (co, c);
%! ## a single coefficient and a single column are no row: as before
%! assert (rayeval_scene ([1; 2; 3], 0.5).O, 1);
%! assert (rayeval_scene (p, [0.5; 0.25]).O, 2);

% No points at all: a scene of O = 0
%!test
%! s = rayeval_scene (zeros (3, 0), zeros (0, 1));
%! assert (s.O, 0);
%! assert (size (s.positions), [3 1 0]);

% The scene drives rayeval exactly as the struct written out by hand
%!test
%! s = rayeval_scene (p3, [0.5; 0.3 - 0.4i; 2]);
%! byHand = struct ("O", 3, "positions", reshape (p3, 3, 1, 3), "coefficients", [0.5; 0.3 - 0.4i; 2]);
%! paths = uint8 ([0 1 2 0; 0 1 2 3; 0 3 1 0]);
%! [len, c] = rayeval (paths, s, [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1));
%! [len0, c0] = rayeval (paths, byHand, [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1));
%! assert (len, [2 + sqrt(2); 4; 1 + sqrt(2) + sqrt(5)]);
%! assert (isequal (len, len0) && isequal (c, c0));

% Bad input: the message names the argument, what it must be and what came
%!test
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! c = [0.5; 0.5; 2];
%! cases = {
%!   {p},                      "rayeval_scene:arguments", "expected 2 arguments \\(positions, coefficients\\); got 1\\."
%!   {single(p), c},           "rayeval_scene:positions", "argument 1 \\(positions\\) must be a full real double array; got single\\."
%!   {p * 1i, c},              "rayeval_scene:positions", "argument 1 \\(positions\\) must be a full real double array; got complex double\\."
%!   {sparse(p), c},           "rayeval_scene:positions", "argument 1 \\(positions\\) must be a full real double array; got sparse double\\."
%!   {int32(p), c},            "rayeval_scene:positions", "got int32\\."
%!   {p, int8(c)},             "rayeval_scene:coefficients", "argument 2 \\(coefficients\\) must be a full double array, real or complex; got int8\\."
%!   {p, {0.5}},               "rayeval_scene:coefficients", "got cell\\."
%!   {p, ones(3, 1, 2)},       "rayeval_scene:coefficients", "argument 2 \\(coefficients\\) must be an O x V matrix; got 3 x 1 x 2\\."
%!   {p(1:2, :), c},           "rayeval_scene:positions", "must be 3 x V x O = 3 x 1 x 3 to match the 3 x 1 coefficients \\(or 3 x 3 for one scene column\\); got 2 x 3\\."
%!   {p, [c; 1]},              "rayeval_scene:positions", "must be 3 x V x O = 3 x 1 x 4 to match the 4 x 1 coefficients \\(or 3 x 4 for one scene column\\); got 3 x 3\\."
%!   {p, [c c]},               "rayeval_scene:positions", "must be 3 x V x O = 3 x 2 x 3 to match the 3 x 2 coefficients; got 3 x 3\\."
%!   {p(:), c},                "rayeval_scene:positions", "got 9 x 1\\."
%!   {zeros(3, 2, 3, 2), c},   "rayeval_scene:positions", "got 3 x 2 x 3 x 2\\."
%!   {[p(:, 1:2) [NaN; 0; 0]], c}, "rayeval_scene:positions", "must hold finite values; positions\\(1, 1, 3\\) \\(point 3, scene column 1\\) is NaN\\."
%!   {p, [0.5; Inf; 2]},       "rayeval_scene:coefficients", "must hold finite values; coefficients\\(2, 1\\) is Inf\\."
%!   {p, [0.5; 0.5; NaN * 1i]}, "rayeval_scene:coefficients", "coefficients\\(3, 1\\) is"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_scene (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (err.identifier, cases{k, 2});
%!   assert (strncmp (err.message, "rayeval_scene: ", 15), "case %d: %s", k, err.message);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor
