function [T, d, a, L] = rayeval_field_transfer(starts, points, ends, order, normals, rte, rtm, lambda)
  % The 2 x 2 transfer matrix of each of K paths, as the help of
  % RAYEVAL_ANTENNA defines it: T(:, :, k) maps [F_theta; F_phi] of the
  % field leaving on theta_hat(d), phi_hat(d) to [E_theta; E_phi] of the
  % field arriving on theta_hat(a), phi_hat(a), every reflection and the
  % free-space factor lambda / (4 pi L) exp(-2i pi L / lambda) included.
  %
  %   starts   3 x K: the transmitter of each path
  %   points   3 x K x n: the reflection points in path order (n the most
  %            reflections of any path; what lies past a path's order is
  %            not read)
  %   ends     3 x K: the receiver
  %   order    K values (any shape): the reflections of each path, 0..n,
  %            or -1 for a filler (T = 0, and d, a and L NaN: the antennas'
  %            fields there are NaN too, so a caller sets the coefficients
  %            of fillers, and of blocked paths, to 0 itself)
  %   normals  3 x K x n: the outward unit normal of the face of each
  %            reflection
  %   rte      K x n: R_TE of each reflection (complex)
  %   rtm      K x n: R_TM of each reflection
  %   lambda   the wavelength, m
  %
  %   T  complex double, 2 x 2 x K
  %   d  double, 3 x K: the unit vector along the first segment
  %   a  double, 3 x K: the unit vector from the end back along the last
  %      segment (the line of sight has a = -d exactly)
  %   L  double, 1 x K: the sum of the segment lengths in path order, each
  %      sqrt((dx^2 + dy^2) + dz^2): the bits of RAYEVAL's length of the
  %      same points, which free space takes
  %
  % Each reflection works on the field's components on the basis of the
  % segment before it ((theta_hat(d), phi_hat(d)) for the first, (s, p') of
  % the reflection before for the others): with s, p and p' of the rule,
  % the components become [R_TE (E . s); R_TM (E . p)] on (s, p'), a 2 x 2
  % step per reflection.  s is (k x n) made normal to k once more, so that
  % near normal incidence, where k x n is small and its rounding large, s
  % still lies across k; at exactly normal incidence (k x n = 0) s =
  % phi_hat(k).  The line of sight needs no projection: theta_hat(-d) =
  % theta_hat(d) and phi_hat(-d) = -phi_hat(d), so its map is exactly
  % diag(1, -1).  Every value of a path depends on that path alone,
  % through element-wise operations in a fixed order, so paths split into
  % parts give the same bits as all at once.
  K = size(starts, 2);
  n = size(points, 3);
  if ~isequal(extents(points), [3 K n]) || ~isequal(extents(normals), [3 K n]) || ~isequal(extents(ends), [3 K 1]) ...
     || ~isequal(extents(rte), [K n 1]) || ~isequal(extents(rtm), [K n 1]) || numel(order) ~= K || any(order > n)
    error('rayeval_field_transfer:arguments', ...
          ['rayeval_field_transfer: expected starts and ends 3 x K, points and normals 3 x K x n, rte and rtm ' ...
           'K x n and K orders up to n (K = %d, n = %d); got ends %s, normals %s, rte %s, rtm %s, %d orders up to %d.'], ...
          K, n, rayeval_size_text(size(ends)), rayeval_size_text(size(normals)), rayeval_size_text(size(rte)), ...
          rayeval_size_text(size(rtm)), numel(order), max([-1, order(:).']));
  end

  order = reshape(order, 1, K);
  % The segments in path order: segment j runs from node j - 1 to node j,
  % node 0 the start, node j reflection point j up to the path's order and
  % then the end; a path has order + 1 segments.
  unit = cell(1, n + 1);
  L = zeros(1, K);
  from = starts;
  for j = 1:n + 1
    to = ends;
    if j <= n
      in = order >= j;
      to(:, in) = points(:, in, j);
    end
    v = to - from;
    len = sqrt((v(1, :) .* v(1, :) + v(2, :) .* v(2, :)) + v(3, :) .* v(3, :));
    live = order >= j - 1;
    L(live) = L(live) + len(live);
    unit{j} = [v(1, :) ./ len; v(2, :) ./ len; v(3, :) ./ len];
    from = to;
  end
  d = unit{1};
  a = nan(3, K);
  for j = 1:n + 1
    last = order == j - 1;
    a(:, last) = -unit{j}(:, last);
  end

  % The map so far, m, from [F_theta; F_phi] at departure to the
  % components on the basis (b1, b2) of the current segment.
  m11 = ones(1, K);
  m12 = zeros(1, K);
  m21 = zeros(1, K);
  m22 = ones(1, K);
  [b1, b2] = rayeval_theta_phi(d);
  for i = 1:n
    has = find(order >= i);
    if isempty(has)
      continue;
    end
    k = unit{i}(:, has);
    out = unit{i + 1}(:, has);
    nrm = normals(:, has, i);
    s = cross3(k, nrm);
    along = dot3(s, k);
    s = s - [along .* k(1, :); along .* k(2, :); along .* k(3, :)];
    size_s = sqrt(dot3(s, s));
    s = [s(1, :) ./ size_s; s(2, :) ./ size_s; s(3, :) ./ size_s];
    normal = size_s == 0;
    if any(normal)
      [~, s(:, normal)] = rayeval_theta_phi(k(:, normal));
    end
    p = cross3(s, k);
    pp = cross3(s, out);
    B11 = dot3(b1(:, has), s);
    B12 = dot3(b2(:, has), s);
    B21 = dot3(b1(:, has), p);
    B22 = dot3(b2(:, has), p);
    te = reshape(rte(has, i), 1, []);
    tm = reshape(rtm(has, i), 1, []);
    n11 = te .* (B11 .* m11(has) + B12 .* m21(has));
    n12 = te .* (B11 .* m12(has) + B12 .* m22(has));
    n21 = tm .* (B21 .* m11(has) + B22 .* m21(has));
    n22 = tm .* (B21 .* m12(has) + B22 .* m22(has));
    m11(has) = n11;
    m12(has) = n12;
    m21(has) = n21;
    m22(has) = n22;
    b1(:, has) = s;
    b2(:, has) = pp;
  end

  % Onto theta_hat(a), phi_hat(a); the line of sight exactly.
  [ta, pa] = rayeval_theta_phi(a);
  c11 = dot3(ta, b1);
  c12 = dot3(ta, b2);
  c21 = dot3(pa, b1);
  c22 = dot3(pa, b2);
  sight = order == 0;
  c11(sight) = 1;
  c12(sight) = 0;
  c21(sight) = 0;
  c22(sight) = -1;
  t = -2 * pi * (L / lambda);
  free = (lambda ./ (4 * pi * L)) .* complex(cos(t), sin(t));
  T = reshape([free .* (c11 .* m11 + c12 .* m21); free .* (c21 .* m11 + c22 .* m21); ...
               free .* (c11 .* m12 + c12 .* m22); free .* (c21 .* m12 + c22 .* m22)], 2, 2, K);
  filler = order < 0;
  T(:, :, filler) = 0;
  d(:, filler) = NaN;
  L(filler) = NaN;
end

function e = extents(x)
  e = [size(x, 1), size(x, 2), size(x, 3)];
  if ndims(x) > 3
    e = size(x);
  end
end

function w = cross3(u, v)
  w = [u(2, :) .* v(3, :) - u(3, :) .* v(2, :); ...
       u(3, :) .* v(1, :) - u(1, :) .* v(3, :); ...
       u(1, :) .* v(2, :) - u(2, :) .* v(1, :)];
end

function x = dot3(u, v)
  x = (u(1, :) .* v(1, :) + u(2, :) .* v(2, :)) + u(3, :) .* v(3, :);
end

%!shared f, lambda, c0
%! c0 = 299792458;
%! f = 3.5e9;
%! lambda = c0 / f;

%!function [te, tm] = fresnel (eta, c)
%!  ## the Fresnel coefficients of rayeval_specular's help, c the cosine of
%!  ## the angle of incidence
%!  s2 = sqrt (eta - 1 + c .^ 2);
%!  te = (c - s2) ./ (c + s2);
%!  tm = (eta .* c - s2) ./ (eta .* c + s2);
%!endfunction

%!function [P, ok] = specular_points (tx, rx, N, C)
%!  ## the image method for the planes N(:, i)' x = C(i) in turn: the
%!  ## reflection points, 3 x m, and whether they make a specular path
%!  ## (each outgoing segment the mirror image of the incoming one; the
%!  ## planes are unbounded, so the points may lie in the wrong order)
%!  m = columns (N);
%!  img = tx;
%!  for i = 1:m
%!    img(:, i + 1) = img(:, i) - 2 * (N(:, i)' * img(:, i) - C(i)) * N(:, i);
%!  endfor
%!  P = zeros (3, m);
%!  to = rx;
%!  for i = m:-1:1
%!    from = img(:, i + 1);
%!    t = (C(i) - N(:, i)' * from) / (N(:, i)' * (to - from));
%!    P(:, i) = from + t * (to - from);
%!    to = P(:, i);
%!  endfor
%!  nodes = [tx, P, rx];
%!  ok = true;
%!  for i = 1:m
%!    k = nodes(:, i + 1) - nodes(:, i);
%!    k = k / norm (k);
%!    out = nodes(:, i + 2) - nodes(:, i + 1);
%!    out = out / norm (out);
%!    ok = ok && norm (out - (k - 2 * (k' * N(:, i)) * N(:, i))) < 1e-12;
%!  endfor
%!endfunction

%!function [st, P, en, ord, nrm, te, tm] = assemble (paths)
%!  ## The arguments for K paths, each a struct with tx, rx, the planes N
%!  ## (3 x m unit normals) and C, and per reflection either eta (Fresnel)
%!  ## or rho (R_TE = rho, R_TM = -rho)
%!  K = numel (paths);
%!  n = max ([0, cellfun(@(p) columns (p.N), paths)]);
%!  st = zeros (3, K); en = zeros (3, K); ord = zeros (1, K);
%!  P = nan (3, K, n); nrm = nan (3, K, n); te = nan (K, n); tm = nan (K, n);
%!  for k = 1:K
%!    p = paths{k};
%!    m = columns (p.N);
%!    st(:, k) = p.tx;
%!    en(:, k) = p.rx;
%!    ord(k) = m;
%!    [pts, ok] = specular_points (p.tx, p.rx, p.N, p.C);
%!    assert (ok, "path %d is not specular", k);
%!    nodes = [p.tx, pts];
%!    for i = 1:m
%!      P(:, k, i) = pts(:, i);
%!      nrm(:, k, i) = p.N(:, i);
%!      kin = (nodes(:, i + 1) - nodes(:, i)) / norm (nodes(:, i + 1) - nodes(:, i));
%!      if (isfield (p, "rho"))
%!        te(k, i) = p.rho(i);
%!        tm(k, i) = -p.rho(i);
%!      else
%!        [te(k, i), tm(k, i)] = fresnel (p.eta(i), abs (kin' * p.N(:, i)));
%!      endif
%!    endfor
%!  endfor
%!endfunction

%!function paths = reverse (paths)
%!  ## the same paths from the receiver to the transmitter
%!  for k = 1:numel (paths)
%!    p = paths{k};
%!    [p.tx, p.rx] = deal (p.rx, p.tx);
%!    p.N = fliplr (p.N);
%!    p.C = fliplr (p.C);
%!    for name = {"eta", "rho"}
%!      if (isfield (p, name{1}))
%!        p.(name{1}) = fliplr (p.(name{1}));
%!      endif
%!    endfor
%!    paths{k} = p;
%!  endfor
%!endfunction

%!function [t, p] = basis (u)
%!  ## theta_hat and phi_hat of the help, from the angles (phi = 0 on the
%!  ## z axis, whatever the signs of the zeros there)
%!  th = atan2 (hypot (u(1, :), u(2, :)), u(3, :));
%!  ph = atan2 (u(2, :), u(1, :));
%!  ph(hypot (u(1, :), u(2, :)) == 0) = 0;
%!  t = [cos(th) .* cos(ph); cos(th) .* sin(ph); -sin(th)];
%!  p = [-sin(ph); cos(ph); zeros(size(ph))];
%!endfunction

%!function g = free_space (L, lambda)
%!  ## the free-space factor, written out as rayeval_gain's help writes it
%!  t = -2 * pi * (L / lambda);
%!  g = (lambda ./ (4 * pi * L)) .* complex (cos (t), sin (t));
%!endfunction

%!function h = coefficients (A, B, st, P, en, ord, nrm, te, tm, lambda)
%!  ## h of every port pair: A at the starts, B at the ends
%!  [T, d, a] = rayeval_field_transfer (st, P, en, ord, nrm, te, tm, lambda);
%!  h = rayeval_port_coefficients (rayeval_antenna_field (B, a, lambda), T, rayeval_antenna_field (A, d, lambda));
%!endfunction

%!test
%! ## Line of sight: V to V is the free-space factor bit for bit, H to H
%! ## its negative, V to H and H to V exactly 0 (unturned antennas);
%! ## turned by a bearing, V stays V to 1e-15; d and a along the line,
%! ## a = -d exactly, L the distance
%! tx = [0 0 0; 1 2 3; -5 7 1.5; 0 0 10; 3 -4 0; 100 -300 25]';
%! rx = [10 0 0; -4 2.5 9; 800 -20 1.5; 0 0 1; 3 -4 7; -2000 4000 25]';
%! K = columns (tx);
%! none = zeros (3, K, 0);
%! [T, d, a, L] = rayeval_field_transfer (tx, none, rx, zeros (1, K), none, zeros (K, 0), zeros (K, 0), lambda);
%! v = rx - tx;
%! len = sqrt ((v(1, :) .^ 2 + v(2, :) .^ 2) + v(3, :) .^ 2);
%! assert (isequal (L, len));
%! assert (d, v ./ len, eps);
%! assert (isequal (a, -d));
%! fs = free_space (len, lambda);
%! VH = rayeval_antenna ("isotropic", "VH");
%! h = rayeval_port_coefficients (rayeval_antenna_field (VH, a, lambda), T, rayeval_antenna_field (VH, d, lambda));
%! assert (isequal (squeeze (h(1, 1, :)).', fs));
%! assert (isequal (squeeze (h(2, 2, :)).', -fs));
%! assert (isequal (squeeze (h(1, 2, :)).', zeros (1, K)) && isequal (squeeze (h(2, 1, :)).', zeros (1, K)));
%! assert (isequal (abs (squeeze (h(1, 1, :)).'), abs (fs)));
%! assert (abs (fs), lambda ./ (4 * pi * len), 4 * eps * lambda ./ (4 * pi * len));
%! ## turned: the same up to rounding; a bearing keeps the vertical
%! ## vertical, and facing dipoles give 1.5 and 1.64 times the factor
%! cases = {
%!   rayeval_antenna("isotropic", "VH", "orientation", [0.7 0 0]),  rayeval_antenna("isotropic", "VH", "orientation", [-2 0 0]), 1
%!   rayeval_antenna("isotropic", "VH", "orientation", [pi 0 0]),   rayeval_antenna("isotropic", "VH", "orientation", [pi/2 0 0]), 1
%! };
%! ## (off the z axis: along it the vertical field lies along the local
%! ## phi = 0, and a bearing turns that)
%! off = [1 2 3 6];
%! for k = 1:rows (cases)
%!   h = rayeval_port_coefficients (rayeval_antenna_field (cases{k, 2}, a(:, off), lambda), T(:, :, off), rayeval_antenna_field (cases{k, 1}, d(:, off), lambda));
%!   assert (squeeze (h(1, 1, :)).', fs(off), 1e-15 * abs (fs(off)));
%!   assert (squeeze (h(2, 2, :)).', -fs(off), 1e-15 * abs (fs(off)));
%!   assert (all (abs (squeeze (h(1, 2, :)).') < 1e-15 * abs (fs(off))) && all (abs (squeeze (h(2, 1, :)).') < 1e-15 * abs (fs(off))));
%! endfor
%! flat = [1 3 6];
%! for pat = {{"dipole", 1.5}, {"halfwave", 1.64}}
%!   D = rayeval_antenna (pat{1}{1});
%!   h = rayeval_port_coefficients (rayeval_antenna_field (D, a(:, flat), lambda), T(:, :, flat), rayeval_antenna_field (D, d(:, flat), lambda));
%!   assert (squeeze (h).', pat{1}{2} * fs(flat), 1e-15 * pat{1}{2} * abs (fs(flat)));
%! endfor
%! ## along the z axis (the poles of theta and phi): still exactly diag(1, -1)
%! assert (isequal (T(:, :, 4), fs(4) * [1 0; 0 -1]));

%!test
%! ## The ground two-ray: isotropic antennas over a lossy ground, 1 m to
%! ## 10 km, in several azimuths.  The ground path V to V is R_TM at the
%! ## angle of incidence times free space (the classic two-ray with
%! ## vertical polarization), H to H -R_TE; no cross-polar part; the
%! ## length is the image length
%! ht = 10;
%! hr = 1.5;
%! eta = 5.31 - 0.48i;
%! D = logspace (0, 4, 13);
%! az = mod ((1:13) * 2.3, 2 * pi) - pi;
%! K = numel (D);
%! tx = [zeros(2, K); ht * ones(1, K)];
%! rx = [D .* cos(az); D .* sin(az); hr * ones(1, K)];
%! P = reshape (tx + (rx - tx) * diag (ht / (ht + hr)), 3, K, 1);
%! P(3, :, 1) = 0;
%! Lc = sqrt (D .^ 2 + (ht + hr) ^ 2);
%! c = (ht + hr) ./ Lc;
%! [te, tm] = fresnel (eta, c);
%! [T, d, a, L] = rayeval_field_transfer (tx, P, rx, ones (1, K), repmat ([0; 0; 1], [1 K]), te.', tm.', lambda);
%! assert (L, Lc, 1e-14 * Lc);
%! fs = free_space (L, lambda);
%! VH = rayeval_antenna ("isotropic", "VH");
%! h = rayeval_port_coefficients (rayeval_antenna_field (VH, a, lambda), T, rayeval_antenna_field (VH, d, lambda));
%! assert (squeeze (h(1, 1, :)).', tm .* fs, 1e-13 * abs (fs));
%! assert (squeeze (h(2, 2, :)).', -te .* fs, 1e-13 * abs (fs));
%! assert (all (abs ([squeeze(h(1, 2, :)), squeeze(h(2, 1, :))].') < 1e-14 * abs ([fs; fs])));
%! ## the two coefficients differ, most at grazing incidence
%! assert (max (abs (tm - (-te))) > 0.5);

%!test
%! ## A vertical wall, the path in a horizontal plane: V to V is R_TE
%! ## (the field normal to the plane of incidence), H to H -R_TM (the sign
%! ## that phi_hat brings, as in the line of sight); walls of several
%! ## bearings, grazing to nearly normal
%! eta = 4.5 - 0.2i;
%! cases = {
%!   ## wall normal, offset, tx, rx; nearly normal incidence last
%!   [-1; 0; 0], -10, [0; 0; 2], [0; 8; 2]
%!   [0; 1; 0],  -20, [5; -3; 7], [-60; -5; 7]
%!   [cos(1); sin(1); 0], 0, [1; 20; 3], [15; -4; 3]
%!   [-1; 0; 0], -30, [0; 0; 1.5], [0; 0.5; 1.5]
%! };
%! for k = 1:rows (cases)
%!   p = struct ("tx", cases{k, 3}, "rx", cases{k, 4}, "N", cases{k, 1}, "C", cases{k, 2}, "eta", eta);
%!   [st, P, en, ord, nrm, te, tm] = assemble ({p});
%!   [T, d, a, L] = rayeval_field_transfer (st, P, en, ord, nrm, te, tm, lambda);
%!   fs = free_space (L, lambda);
%!   VH = rayeval_antenna ("isotropic", "VH");
%!   h = rayeval_port_coefficients (rayeval_antenna_field (VH, a, lambda), T, rayeval_antenna_field (VH, d, lambda));
%!   assert (h, fs * [te 0; 0 -tm], 1e-14 * abs (fs));
%!   assert (abs (te - (-tm)) > 1e-3 || k == rows (cases));
%! endfor

%!test
%! ## At exactly normal incidence (k x n = 0) a constant coefficient rho
%! ## reflects rho times the field whatever s (s = phi_hat(k) is taken):
%! ## T = rho times free space times the identity, the ground below too
%! ## (k along -z, the pole, where d = a makes both bases the same), and a
%! ## tilted face, where k x n is rounding alone and s is still across k.
%! ## Next to normal incidence (1e-10 radians off, where k x n is mostly
%! ## rounding) the arriving field vector is as close (its components are
%! ## not: near the pole phi_hat(a) turns with a)
%! cases = {
%!   ## tx, rx, normal, offset
%!   [0; 0; 10], [0; 0; 4], [0; 0; 1], 0
%!   [5; 0; 2], [2; 0; 2], [-1; 0; 0], -12
%!   [1; 1; 1], [3; 3; 1], [-1; -1; 0] / sqrt(2), -10 / sqrt(2)
%!   [20; 1; 2] + 5 * [-1; 0.3; 0.2] / norm([-1; 0.3; 0.2]), [20; 1; 2] + 2 * [-1; 0.3; 0.2] / norm([-1; 0.3; 0.2]), [-1; 0.3; 0.2] / norm([-1; 0.3; 0.2]), [-1 0.3 0.2] * [20; 1; 2] / norm([-1; 0.3; 0.2])
%! };
%! F = [0.6; -0.8i];
%! for rho = [-1, 0.4 - 0.3i]
%!   for k = 1:rows (cases)
%!     p = struct ("tx", cases{k, 1}, "rx", cases{k, 2}, "N", cases{k, 3}, "C", cases{k, 4}, "rho", rho);
%!     [st, P, en, ord, nrm, te, tm] = assemble ({p});
%!     [T, d, a, L] = rayeval_field_transfer (st, P, en, ord, nrm, te, tm, lambda);
%!     fs = free_space (L, lambda);
%!     assert (T, rho * fs * eye (2), 1e-15 * abs (fs));
%!     [t, ph] = basis (a);
%!     E = [t, ph] * (T * F);
%!     q = p;
%!     q.rx = q.rx + [1e-9; -2e-9; 1.5e-9];
%!     [st, P, en, ord, nrm, te, tm] = assemble ({q});
%!     [T2, d2, a2, L2] = rayeval_field_transfer (st, P, en, ord, nrm, te, tm, lambda);
%!     [t2, ph2] = basis (a2);
%!     [td, pd] = basis (d);
%!     [td2, pd2] = basis (d2);
%!     ## the same field vector leaving: its components on the moved path's bases
%!     F2 = [td2, pd2]' * ([td, pd] * F);
%!     E2 = [t2, ph2] * (T2 * F2) * exp (2i * pi * (L2 - L) / lambda);
%!     assert (E2, E, 1e-8 * abs (fs));
%!   endfor
%! endfor

%!test
%! ## The rule applied literally to the field vector: E = F_theta
%! ## theta_hat(d) + F_phi phi_hat(d) (from the angles), at each
%! ## reflection R_TE (E . s) s + R_TM (E . p) p' with s = (k x n) / |k x n|
%! ## (phi_hat(k) at exactly normal incidence), then free space and the
%! ## components on theta_hat(a), phi_hat(a): T F must be the same, for
%! ## paths of up to three reflections off a room with a tilted wall, and
%! ## exactly normal reflections whose coefficients are not -1 times each
%! ## other (where the choice of s shows)
%! tilt = [-1; 0.3; 0.2] / norm ([-1; 0.3; 0.2]);
%! paths = {struct("tx", [2; 3; 10], "rx", [8; -6; 1.5], "N", [0; 0; 1], "C", 0, "eta", 5 - 1i), ...
%!          struct("tx", [2; 3; 10], "rx", [8; -6; 1.5], "N", [tilt, [1; 0; 0]], "C", [tilt' * [24; 0; 0], -1], "eta", [4 - 1i, 3]), ...
%!          struct("tx", [2; 3; 10], "rx", [8; -6; 1.5], "N", [[0; 0; 1], tilt, [0; 0; -1]], "C", [0, tilt' * [24; 0; 0], -12], "eta", [4, 3, 2 - 1i]), ...
%!          struct("tx", [2; 3; 10], "rx", [8; -6; 1.5], "N", [[-1; 0; 0], [1; 0; 0], tilt], "C", [-20, -1, tilt' * [24; 0; 0]], "eta", [6 - 2i, 3, 1.5 - 0.5i])};
%! [st, P, en, ord, nrm, te, tm] = assemble (paths);
%! normal = {[5; 0; 2], [2; 0; 2], [-1; 0; 0], -12; [0; 0; 10], [0; 0; 4], [0; 0; 1], 0};
%! for k = 1:rows (normal)
%!   [st(:, end + 1), en(:, end + 1)] = normal{k, 1:2};
%!   P(:, end + 1, :) = NaN;
%!   P(:, end, 1) = normal{k, 2} + ((normal{k, 4} - normal{k, 3}' * normal{k, 2}) * normal{k, 3});
%!   nrm(:, end + 1, :) = NaN;
%!   nrm(:, end, 1) = normal{k, 3};
%!   te(end + 1, :) = NaN;
%!   tm(end + 1, :) = NaN;
%!   te(end, 1) = 0.5 - 0.1i;
%!   tm(end, 1) = 0.2 + 0.3i;
%!   ord(end + 1) = 1;
%! endfor
%! [T, d, a, L] = rayeval_field_transfer (st, P, en, ord, nrm, te, tm, lambda);
%! for F = [0.6, 0.3 + 0.1i; -0.8i, 0.9]
%!   for k = 1:columns (st)
%!     nodes = [st(:, k), reshape(P(:, k, 1:ord(k)), 3, []), en(:, k)];
%!     dir = diff (nodes, 1, 2);
%!     dir = dir ./ sqrt (sum (dir .^ 2));
%!     [t, ph] = basis (dir(:, 1));
%!     E = F(1) * t + F(2) * ph;
%!     for i = 1:ord(k)
%!       kin = dir(:, i);
%!       kout = dir(:, i + 1);
%!       s = cross (kin, nrm(:, k, i));
%!       if (norm (s) == 0)
%!         [~, s] = basis (kin);
%!       else
%!         s = s / norm (s);
%!       endif
%!       E = te(k, i) * sum (E .* s) * s + tm(k, i) * sum (E .* cross (s, kin)) * cross (s, kout);
%!     endfor
%!     E = free_space (L(k), lambda) * E;
%!     [t, ph] = basis (-dir(:, end));
%!     assert (T(:, :, k) * F, [sum(E .* t); sum(E .* ph)], 1e-13 * abs (free_space (L(k), lambda)));
%!   endfor
%! endfor
%! ## the normal reflections: s = phi_hat(k) = +y for both (k along +x;
%! ## k along -z, phi = 0 at the pole), the field along s takes R_TE
%! assert (abs (T(:, :, end - 1) / free_space (L(end - 1), lambda)), abs ([0.2 + 0.3i, 0; 0, 0.5 - 0.1i]), 1e-15);
%! assert (abs (T(:, :, end) / free_space (L(end), lambda)), abs ([0.2 + 0.3i, 0; 0, 0.5 - 0.1i]), 1e-15);

%!test
%! ## Reciprocity: the paths from the receiver to the transmitter, with the
%! ## antennas swapped, give the same h for every port pair (transposed),
%! ## for multi-bounce paths off lossy faces of several materials, a
%! ## tilted face among them, slanted and cross antennas, turned, with
%! ## elements; and a perfect conductor everywhere (the default
%! ## 'reflection', R_TE = -1, R_TM = 1) keeps both singular values of each
%! ## transfer matrix at lambda / (4 pi L)
%! ## a room with a tilted wall, and every sequence of up to three of its
%! ## faces that makes a specular path
%! tilt = [-1; 0.3; 0.2] / norm ([-1; 0.3; 0.2]);
%! planes = {[0; 0; 1], 0; [-1; 0; 0], -20; [0; 1; 0], -15; tilt, tilt' * [24; 0; 0]; [1; 0; 0], -1; [0; 0; -1], -12};
%! eta = [5.31 - 0.48i, 3.75 - 0.11i, 6.27 - 0.9i, 1.5 - 2i, 4.5 - 0.2i, 2.2 - 0.05i];
%! tx = [2; 3; 10];
%! rx = [8; -6; 1.5];
%! seqs = {[]};
%! for i = 1:6
%!   seqs{end + 1} = i;
%!   for j = setdiff (1:6, i)
%!     seqs{end + 1} = [i j];
%!     for k = setdiff (1:6, j)
%!       seqs{end + 1} = [i j k];
%!     endfor
%!   endfor
%! endfor
%! paths = {};
%! for q = 1:numel (seqs)
%!   N = reshape ([planes{seqs{q}, 1}], 3, []);
%!   C = [planes{seqs{q}, 2}];
%!   [~, ok] = specular_points (tx, rx, N, C);
%!   if (ok)
%!     paths{end + 1} = struct ("tx", tx, "rx", rx, "N", N, "C", C, "eta", eta(seqs{q}));
%!   endif
%! endfor
%! orders = cellfun (@(p) columns (p.N), paths);
%! tilted = cellfun (@(p) any (p.N(2, :) == tilt(2)), paths);
%! assert (sum (orders == 3 & tilted) >= 5 && sum (orders == 2 & tilted) >= 3);
%! A = rayeval_antenna ("tr38901", "cross", "orientation", [0.4 0.2 -0.3], "positions", [0 0; 0 0.05; 0 0]);
%! B = rayeval_antenna ("isotropic", [0.3 -1.1 2], "orientation", [2.5 -0.4 0.9]);
%! C = rayeval_antenna ("halfwave", "V", "orientation", [1 0.5 0.2]);
%! for pair = {{A, B}, {B, C}, {C, A}}
%!   [X, Y] = pair{1}{:};
%!   [st, P, en, ord, nrm, te, tm] = assemble (paths);
%!   h = coefficients (X, Y, st, P, en, ord, nrm, te, tm, lambda);
%!   [st, P, en, ord, nrm, te, tm] = assemble (reverse (paths));
%!   back = coefficients (Y, X, st, P, en, ord, nrm, te, tm, lambda);
%!   assert (size (h), [Y.ports, X.ports, numel(paths)]);
%!   assert (permute (back, [2 1 3]), h, 1e-12 * max (abs (h(:))));
%!   assert (min (abs (h(:))) > 0);
%! endfor
%! for k = 1:numel (paths)
%!   paths{k} = rmfield (paths{k}, "eta");
%!   paths{k}.rho = -ones (1, columns (paths{k}.N));
%! endfor
%! [st, P, en, ord, nrm, te, tm] = assemble (paths);
%! [T, d, a, L] = rayeval_field_transfer (st, P, en, ord, nrm, te, tm, lambda);
%! for k = 1:numel (paths)
%!   assert (svd (T(:, :, k)), lambda / (4 * pi * L(k)) * [1; 1], 1e-14 * lambda / (4 * pi * L(k)));
%! endfor
%! ## a lossy face keeps them apart
%! [st, P, en, ord, nrm, te, tm] = assemble (reverse (reverse (paths)));
%! te(:) = 0.5;
%! tm(:) = -0.2;
%! T = rayeval_field_transfer (st, P, en, ord, nrm, te, tm, lambda);
%! sv = svd (T(:, :, 2));
%! assert (abs (sv(1) - sv(2)) > 0.1 * sv(1));

%!test
%! ## Paths of several orders at once are each what they are alone, bit
%! ## for bit, in any grouping; L is the bits of rayeval's length for the
%! ## same points; fillers are T = 0 with NaN directions and length
%! tilt = [-1; 0.3; 0.2] / norm ([-1; 0.3; 0.2]);
%! tx = [2; 3; 10];
%! rx = [8; -6; 1.5];
%! paths = {struct("tx", tx, "rx", rx, "N", zeros(3, 0), "C", zeros(1, 0), "eta", []), ...
%!          struct("tx", tx, "rx", rx, "N", [0; 0; 1], "C", 0, "eta", 5 - 1i), ...
%!          struct("tx", tx, "rx", rx, "N", [tilt, [1; 0; 0]], "C", [tilt' * [24; 0; 0], -1], "eta", [4 - 1i, 3]), ...
%!          struct("tx", tx, "rx", rx, "N", [[0; 0; 1], tilt, [0; 0; -1]], "C", [0, tilt' * [24; 0; 0], -12], "eta", [4, 3, 2 - 1i])};
%! [st, P, en, ord, nrm, te, tm] = assemble (paths);
%! [T, d, a, L] = rayeval_field_transfer (st, P, en, ord, nrm, te, tm, lambda);
%! for k = 1:4
%!   m = ord(k);
%!   [Tk, dk, ak, Lk] = rayeval_field_transfer (st(:, k), P(:, k, 1:m), en(:, k), m, nrm(:, k, 1:m), te(k, 1:m), tm(k, 1:m), lambda);
%!   assert (isequal (Tk, T(:, :, k)) && isequal (dk, d(:, k)) && isequal (ak, a(:, k)) && isequal (Lk, L(k)));
%! endfor
%! [T2, d2, a2, L2] = rayeval_field_transfer (st(:, [4 2]), P(:, [4 2], :), en(:, [4 2]), ord([4 2]), nrm(:, [4 2], :), te([4 2], :), tm([4 2], :), lambda);
%! assert (isequal (T2, T(:, :, [4 2])) && isequal (L2, L([4 2])));
%! ## rayeval's lengths of the same points, one scene column per path
%! for k = 1:4
%!   m = ord(k);
%!   if (m == 0)
%!     len = rayeval_los (st(:, k), en(:, k));
%!   else
%!     scene = rayeval_scene (reshape (P(:, k, 1:m), 3, m), ones (m, 1));
%!     len = rayeval (uint8 ([0, 1:m]), scene, st(:, k), en(:, k), uint8 (0), int32 (1));
%!   endif
%!   assert (isequal (len, L(k)));
%! endfor
%! ## a filler among them
%! [T3, d3, a3, L3] = rayeval_field_transfer (st, P, en, [ord(1:3), -1], nrm, te, tm, lambda);
%! assert (isequal (T3(:, :, 1:3), T(:, :, 1:3)) && isequal (T3(:, :, 4), zeros (2)));
%! assert (all (isnan ([d3(:, 4); a3(:, 4); L3(4)])));
%! ## sizes that do not fit are named
%! err = [];
%! try
%!   rayeval_field_transfer (st, P, en, ord, nrm, te(:, 1:2), tm, lambda);
%! catch err
%! end_try_catch
%! assert (strncmp (err.message, "rayeval_field_transfer: expected starts and ends 3 x K, points and normals 3 x K x n, rte and rtm K x n", 100));

%!test
%! ## Elements against single-element antennas moved to the elements'
%! ## places, each with its own exact path: the plane-wave form agrees
%! ## within the help's bound, a phase error of at most pi D^2 / (4 lambda L)
%! ## (reached where the elements lie across the path, as L grows) and a
%! ## spreading off by at most D / (2 L); the line of sight and a
%! ## perfectly conducting ground (the image antenna), from 5 m to 2 km
%! r = [0.03 0.04 0; -0.03 -0.04 0]';
%! Dm = 2 * max (sqrt (sum (r .^ 2)));
%! o = [0.5 0 0];
%! A = rayeval_antenna ("isotropic", "V", "orientation", o, "positions", r);
%! one = rayeval_antenna ("isotropic", "V", "orientation", o);
%! B = rayeval_antenna ("isotropic", "V");
%! g = A.rotation * r;
%! across = 0.5 + atan2 (0.04, 0.03) + pi/2;
%! reached = [];
%! for az = [across, 0.5 + pi/2]
%!   for dist = [5 20 100 2000]
%!     for ground = [false true]
%!       tx = [0; 0; 10];
%!       rx = [dist * cos(az); dist * sin(az); 2];
%!       N = zeros (3, 0); C = zeros (1, 0); rho = zeros (1, 0);
%!       if (ground)
%!         N = [0; 0; 1]; C = 0; rho = -1;
%!       endif
%!       [st, P, en, ord, nrm, te, tm] = assemble ({struct("tx", tx, "rx", rx, "N", N, "C", C, "rho", rho)});
%!       [T, d, a, L] = rayeval_field_transfer (st, P, en, ord, nrm, te, tm, lambda);
%!       h = coefficients (A, B, st, P, en, ord, nrm, te, tm, lambda);
%!       bound = pi * Dm ^ 2 / (4 * lambda * L);
%!       for e = 1:2
%!         [st, P, en, ord, nrm, te, tm] = assemble ({struct("tx", tx + g(:, e), "rx", rx, "N", N, "C", C, "rho", rho)});
%!         moved = coefficients (one, B, st, P, en, ord, nrm, te, tm, lambda);
%!         ratio = h(1, e) / moved;
%!         ## (beside 1e-9 radians for the rounding of phases of some 1e5 radians)
%!         assert (abs (angle (ratio)) <= bound + 1e-9);
%!         assert (abs (abs (ratio) - 1) <= Dm / (2 * L));
%!         if (az == across && dist >= 100)
%!           reached(end + 1) = abs (angle (ratio)) / bound;
%!         endif
%!       endfor
%!     endfor
%!   endfor
%! endfor
%! assert (min (reached) > 0.99);
