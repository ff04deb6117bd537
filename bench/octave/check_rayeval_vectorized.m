% check_rayeval_vectorized(mexdir)
%
% The pure-Octave implementation of the benchmark against the rayeval
% module of mexdir, bit for bit, on a few hundred small random scenes
% from a fixed seed: two- and three-dimensional uint8 and uint16 tables,
% real and complex coefficients with exact zeros of either sign and zero
% parts, boxes on a coarse grid so that faces, edges and zero-thickness
% plates touch segments exactly, reversed intervals, segments that do not
% move on an axis, repeated points and, now and then, a NaN coordinate.
% Fails on the first difference.
function check_rayeval_vectorized(mexdir)
  addpath(mexdir);
  addpath(fileparts(mfilename('fullpath')));
  rand('state', 20240917);
  scenes = 1000;
  cells = 0;
  for t = 1:scenes
    [args, what] = random_call();
    [l1, c1] = rayeval(args{:});
    [l2, c2] = rayeval_vectorized(args{:});
    assert(isequal(size(l1), size(l2)) && isequal(size(c1), size(c2)), ...
           'scene %d (%s): result sizes differ', t, what);
    assert(isequal(bits(l1), bits(l2)), 'scene %d (%s): lengths differ', t, what);
    assert(isequal(bits(real(c1)), bits(real(c2))), 'scene %d (%s): real parts differ', t, what);
    if iscomplex(c1)
      assert(isequal(bits(imag(c1)), bits(imag(c2))), 'scene %d (%s): imaginary parts differ', t, what);
    else
      assert(all(imag(c2(:)) == 0), 'scene %d (%s): imaginary parts differ', t, what);
    end
    cells += numel(l1);
  end
  assert(cells > 10000, 'too few cells compared: %d', cells);
  printf('pure Octave = module, bit for bit: %d scenes, %d cells\n', scenes, cells);
end

function u = bits(x)
  u = typecast(double(x(:)), 'uint64');
end

function v = grid_values(n)
  v = (floor(rand(n, 1) * 17) - 8) * 0.25;
  odd = rand(n, 1) < 0.15;
  v(odd) = (rand(nnz(odd), 1) - 0.5) * 5;
end

function [args, what] = random_call()
  O = 1 + floor(rand * 10);
  V = 1 + floor(rand * 3);
  S = floor(rand * 5);
  K = 2 + floor(rand * 4);
  R = floor(rand * 40);
  threeD = rand < 0.35;
  eight = rand < 0.5;
  complexScene = rand < 0.7;
  positions = reshape(grid_values(3 * V * O), 3, V, O);
  if rand < 0.1
    positions(floor(rand * numel(positions)) + 1) = NaN;
  end
  re = zeros(O, V);
  im = zeros(O, V);
  for n = 1:O * V
    mag = 0.125 + rand * 4;
    ang = (rand - 0.5) * 2 * pi;
    kind = floor(rand * 20);
    switch kind
      case 0
        re(n) = 0; im(n) = 0;
      case 1
        re(n) = -0; im(n) = -0 * (rand < 0.5);
      case 2
        re(n) = 0 * sign(rand - 0.5); im(n) = mag * sign(rand - 0.5);
      case 3
        re(n) = mag * sign(rand - 0.5); im(n) = -0 * (rand < 0.5);
      case 4
        re(n) = (floor(rand * 7) - 3) * 0.5; im(n) = (floor(rand * 7) - 3) * 0.5;
      otherwise
        re(n) = mag * cos(ang); im(n) = mag * sin(ang);
    end
  end
  if complexScene
    coefficients = complex(re, im);
  else
    coefficients = re;
  end
  scene = struct('O', O, 'positions', positions, 'coefficients', coefficients);
  pages = 1;
  if threeD
    pages = V + floor(rand * 2);
  end
  table = zeros(R, K, pages);
  table(:, 1, :) = floor(rand(R, 1, pages) * 3);
  table(:, 2:K, :) = floor(rand(R, K - 1, pages) * (O + 1));
  table(rand(R, K, pages) < 0.1) = 0;
  if eight
    paths = uint8(table);
  else
    paths = uint16(table);
  end
  selection = int32(1 + floor(rand(1, S) * V));
  starts = reshape(grid_values(3 * S), 3, S);
  ends = reshape(grid_values(3 * S), 3, S);
  cls = uint8(floor(rand * 3));
  args = {paths, scene, starts, ends, cls, selection};
  N = floor(rand * 7);
  if rand < 0.8
    x = zeros(3, N); y = zeros(3, N); z = zeros(3, N);
    for b = 1:N
      c = grid_values(3);
      h = abs(grid_values(3)) .* (rand(3, 1) < 0.85);   % some plates of zero thickness
      iv = [c - h, c + h];
      flip = rand(3, 1) < 0.5;
      iv(flip, :) = iv(flip, [2 1]);
      x(1:2, b) = iv(1, :)'; y(1:2, b) = iv(2, :)'; z(1:2, b) = iv(3, :)';
      x(3, b) = 1e300;
    end
    args{end + 1} = struct('O', N, 'x', x, 'y', y, 'z', z);
  end
  what = sprintf('O %d, V %d, S %d, K %d, R %d, %s, %s, %s, %d boxes', O, V, S, K, R, ...
                 ifelse_text(threeD, '3-D', '2-D'), ifelse_text(eight, 'uint8', 'uint16'), ...
                 ifelse_text(complexScene, 'complex', 'real'), N * (numel(args) == 7));
end

function t = ifelse_text(c, a, b)
  if c
    t = a;
  else
    t = b;
  end
end
