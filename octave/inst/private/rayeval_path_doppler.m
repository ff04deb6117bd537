function fd = rayeval_path_doppler(d, a, vt, vr, frequency, c)
  % The Doppler shift of K paths, in Hz, fd = -(frequency / c) dL/dt, from
  % the departure and arrival unit vectors d and a (3 x K, as
  % RAYEVAL_FIELD_TRANSFER gives them) and the velocities of the
  % transmitter vt and the receiver vr (3 x 1, or 3 x K; m/s), the
  % reflecting faces still: dL/dt = -(d . vt + a . vr), so
  %   fd = (frequency / c) (d . vt + a . vr).
  % The reflection points slide over their faces as the ends move, but by
  % Fermat's principle the length of a specular path is stationary in
  % them: their motion changes L only to second order, and dL/dt is that
  % of the end segments alone.  c defaults to 299792458 m/s.  NaN
  % directions (fillers) give NaN.
  if nargin < 6
    c = 299792458;
  end
  rate = -(((d(1, :) .* vt(1, :) + d(2, :) .* vt(2, :)) + d(3, :) .* vt(3, :)) ...
           + ((a(1, :) .* vr(1, :) + a(2, :) .* vr(2, :)) + a(3, :) .* vr(3, :)));
  fd = -(frequency / c) * rate;
end

%!function L = image_length (tx, rx, N, C)
%!  ## the length of the specular path off the planes N(:, i)' x = C(i):
%!  ## the distance from the receiver to the transmitter's last image
%!  for i = 1:columns (N)
%!    tx = tx - 2 * (N(:, i)' * tx - C(i)) * N(:, i);
%!  endfor
%!  L = norm (rx - tx);
%!endfunction

%!test
%! ## Against the central difference of the path length over +-1 ms, the
%! ## reflection points found anew at each time (the mirror image): the
%! ## line of sight, the ground, a wall, two faces, a tilted one; the
%! ## transmitter, the receiver or both moving
%! f = 28e9;
%! c0 = 299792458;
%! tilt = [-1; 0.3; 0.2] / norm ([-1; 0.3; 0.2]);
%! cases = {
%!   ## tx, rx, normals, offsets, vt, vr
%!   [0; 0; 10], [50; 20; 1.5], zeros(3, 0), zeros(1, 0), [0; 0; 0], [10; -3; 0]
%!   [0; 0; 10], [50; 20; 1.5], zeros(3, 0), zeros(1, 0), [-20; 5; 1], [10; -3; 0]
%!   [0; 0; 10], [50; 20; 1.5], [0; 0; 1], 0, [-20; 5; 1], [10; -3; 0]
%!   [0; 0; 10], [50; 20; 1.5], [0; 1; 0], -15, [0; 0; 0], [30; 0; 0]
%!   [0; 0; 10], [50; 20; 1.5], [[0; 1; 0], [0; 0; 1]], [-15, 0], [3; 2; 0], [-30; 10; 0]
%!   [2; 3; 10], [8; -6; 1.5], [tilt, [1; 0; 0]], [tilt' * [24; 0; 0], -1], [1; -2; 0.5], [4; 4; -1]
%! };
%! K = rows (cases);
%! d = zeros (3, K); a = zeros (3, K); vt = zeros (3, K); vr = zeros (3, K); want = zeros (1, K);
%! h = 1e-3;
%! for k = 1:K
%!   [tx, rx, N, C, vt(:, k), vr(:, k)] = cases{k, :};
%!   m = columns (N);
%!   ## the points by the image method, for the directions
%!   img = tx;
%!   for i = 1:m
%!     img(:, i + 1) = img(:, i) - 2 * (N(:, i)' * img(:, i) - C(i)) * N(:, i);
%!   endfor
%!   P = zeros (3, m);
%!   to = rx;
%!   for i = m:-1:1
%!     t = (C(i) - N(:, i)' * img(:, i + 1)) / (N(:, i)' * (to - img(:, i + 1)));
%!     P(:, i) = img(:, i + 1) + t * (to - img(:, i + 1));
%!     to = P(:, i);
%!   endfor
%!   [~, d(:, k), a(:, k)] = rayeval_field_transfer (tx, reshape (P, 3, 1, m), rx, m, reshape (N, 3, 1, m), ones (1, m), ones (1, m), 0.01);
%!   Lp = image_length (tx + h * vt(:, k), rx + h * vr(:, k), N, C);
%!   Lm = image_length (tx - h * vt(:, k), rx - h * vr(:, k), N, C);
%!   want(k) = -(f / c0) * (Lp - Lm) / (2 * h);
%! endfor
%! fd = rayeval_path_doppler (d, a, vt, vr, f);
%! assert (fd, want, 1e-6 * max (abs (want)));
%! assert (min (abs (want)) > 50);
%! ## one velocity for every path; the speed c
%! assert (isequal (rayeval_path_doppler (d, a, vt(:, 3), vr(:, 3), f), rayeval_path_doppler (d, a, repmat (vt(:, 3), 1, K), repmat (vr(:, 3), 1, K), f)));
%! assert (rayeval_path_doppler (d, a, vt, vr, f, 2 * c0), fd / 2, 1e-12 * max (abs (fd)));
%! ## a filler (NaN directions) is NaN
%! assert (isnan (rayeval_path_doppler (nan (3, 1), nan (3, 1), vt(:, 1), vr(:, 1), f)));
