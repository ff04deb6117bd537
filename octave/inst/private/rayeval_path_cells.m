function [M, S, cells, column, points, count, positions, v, V] = rayeval_path_cells(fn, args)
  % The argument list ARGS of RAYEVAL (paths, scene, starts, ends, class,
  % selection) as RAYEVAL checks and reads it, for FN, which gives a value
  % per result cell from the geometry of its path.  M x S: the size of
  % RAYEVAL's results.  CELLS: the linear indices of the result cells that
  % a path fills, COLUMN their result columns, POINTS (n x K-1) their point
  % numbers (0 after the last), COUNT their number of points, V their scene
  % columns.  Point p of scene column v is positions(:, v + V*(p - 1)).
  try
    L = rayeval(args{:});
    [row, page] = rayeval_rowmap(args{1}, args{5}, args{6});
  catch err
    % RAYEVAL refuses what it cannot read; its message names the argument
    % by its place, which is the same in FN.
    error([fn ':arguments'], '%s: %s', fn, regexprep(err.message, '^rayeval(_rowmap)?: ', ''));
  end
  [M, S] = size(L);
  paths = args{1};
  R = size(paths, 1);
  K = size(paths, 2);
  cells = reshape(find(row > 0), [], 1);
  n = numel(cells);
  column = ceil(cells / max(M, 1)).';
  % Row r of page g holds its point numbers at r + R*(j - 1) + R*K*(g - 1),
  % j = 2..K; a table of two dimensions (or of four and more) has g = 1.
  at = bsxfun(@plus, reshape(row(cells) + R * K * (page(cells) - 1), [], 1), R * (1:K - 1));
  points = reshape(double(paths(at)), n, K - 1);
  count = sum(cumprod(double(points ~= 0), 2), 2);
  scene = args{2};
  scene = scene(1);
  V = size(scene.coefficients, 2);
  O = size(scene.coefficients, 1);
  % The module reads point p of scene column v at 3*(v - 1) + 3*V*(p - 1) + (1:3).
  positions = reshape(scene.positions(1:3 * V * O), 3, V * O);
  v = reshape(double(args{6}(column)), [], 1);
end
