function F = rayeval_antenna_field(A, u, lambda)
  % The field pattern of every port of antenna A (a struct of
  % RAYEVAL_ANTENNA) in the K unit directions u (3 x K, global frame,
  % pointing from the antenna along the path: d at a transmitter, a at a
  % receiver), at the wavelength lambda (m): F, 2 x A.ports x K, holds
  % [F_theta; F_phi] of each port on theta_hat(u) and phi_hat(u) of the
  % global frame (complex where the elements' phases or the pattern make
  % it so).  The pattern is taken at the local direction R' u, its local
  % field vector turned by R = A.rotation, and element e adds
  % exp(2i pi / lambda (R r_e . u)), as the help of RAYEVAL_ANTENNA says.
  %
  % Every value of a direction depends on that direction alone, through
  % the same element-wise operations (no matrix product, no sum over
  % directions), so directions split into parts give the same bits as
  % all at once.  u is taken as unit as it comes.
  K = size(u, 2);
  R = A.rotation;
  turned = ~isequal(R, eye(3));
  ux = u(1, :);
  uy = u(2, :);
  uz = u(3, :);
  if turned
    x = (R(1, 1) * ux + R(2, 1) * uy) + R(3, 1) * uz;
    y = (R(1, 2) * ux + R(2, 2) * uy) + R(3, 2) * uz;
    z = (R(1, 3) * ux + R(2, 3) * uy) + R(3, 3) * uz;
  else
    x = ux;
    y = uy;
    z = uz;
  end
  % sin and cos of theta' and phi' without a trigonometric call; along
  % the axis phi' = 0 by the convention of the help.
  st = sqrt(x .* x + y .* y);
  onAxis = st == 0;
  cp = x ./ st;
  sp = y ./ st;
  cp(onAxis) = 1;
  sp(onAxis) = 0;

  if ischar(A.pattern)
    switch A.pattern
      case 'isotropic'
        g = ones(1, K);
      case 'dipole'
        g = sqrt(1.5) * st;
      case 'halfwave'
        % cos(pi/2 cos(theta')) as sin(pi/2 (1 - |cos(theta')|)), with
        % 1 - |cos| = sin^2 / (1 + |cos|): near the axis cos(pi/2 z) itself
        % would be the rounding of pi/2 (6e-17) over a sine as small, not
        % the pattern's pi/4 sin(theta').
        g = sqrt(1.64) * sin((pi / 2) * ((st .* st) ./ (1 + abs(z)))) ./ st;
        g(onAxis) = 0;
      otherwise
        % 'tr38901', in degrees as the report's table writes it
        theta = atan2(st, z) * (180 / pi);
        phi = atan2(y, x) * (180 / pi);
        phi(onAxis) = 0;
        vertical = -min(12 * ((theta - 90) / 65) .^ 2, 30);
        horizontal = -min(12 * (phi / 65) .^ 2, 30);
        g = 10 .^ ((8 - min(-(vertical + horizontal), 30)) / 20);
    end
    P = A.polarizations;
    local = cell(2, P);
    for q = 1:P
      local{1, q} = g * A.polvector(1, q);
      local{2, q} = g * A.polvector(2, q);
    end
  else
    theta = atan2(st, z);
    phi = atan2(y, x);
    phi(onAxis) = 0;
    own = A.pattern(theta, phi);
    if ~isa(own, 'double') || issparse(own) || ~isequal(size(own), [2 K])
      error('rayeval_antenna_field:pattern', ...
            ['rayeval_antenna_field: the antenna''s pattern function returned %s for 1 x %d rows theta and phi; ' ...
             'it must return a 2 x %d double array [F_theta; F_phi].'], rayeval_row_text(own), K, K);
    end
    P = 1;
    local = {own(1, :); own(2, :)};
  end

  if turned
    % theta_hat(u) and phi_hat(u) of the global frame, turned into the
    % local one (R' times them) and projected on theta_hat' and phi_hat':
    % the 2 x 2 map of local components to global ones.
    gs = sqrt(ux .* ux + uy .* uy);
    gAxis = gs == 0;
    gc = ux ./ gs;
    gp = uy ./ gs;
    gc(gAxis) = 1;
    gp(gAxis) = 0;
    t1 = uz .* gc;
    t2 = uz .* gp;
    t3 = -gs;
    tx = (R(1, 1) * t1 + R(2, 1) * t2) + R(3, 1) * t3;
    ty = (R(1, 2) * t1 + R(2, 2) * t2) + R(3, 2) * t3;
    tz = (R(1, 3) * t1 + R(2, 3) * t2) + R(3, 3) * t3;
    px = R(1, 1) * (-gp) + R(2, 1) * gc;
    py = R(1, 2) * (-gp) + R(2, 2) * gc;
    pz = R(1, 3) * (-gp) + R(2, 3) * gc;
    % theta_hat' = (z cp, z sp, -st), phi_hat' = (-sp, cp, 0)
    q11 = (tx .* (z .* cp) + ty .* (z .* sp)) + tz .* (-st);
    q12 = tx .* (-sp) + ty .* cp;
    q21 = (px .* (z .* cp) + py .* (z .* sp)) + pz .* (-st);
    q22 = px .* (-sp) + py .* cp;
    for q = 1:P
      ft = local{1, q};
      fp = local{2, q};
      local{1, q} = q11 .* ft + q12 .* fp;
      local{2, q} = q21 .* ft + q22 .* fp;
    end
  end

  E = size(A.positions, 2);
  parts = cell(2, P, E);
  for e = 1:E
    r = A.positions(:, e);
    if any(r ~= 0)
      g1 = (R(1, 1) * r(1) + R(1, 2) * r(2)) + R(1, 3) * r(3);
      g2 = (R(2, 1) * r(1) + R(2, 2) * r(2)) + R(2, 3) * r(3);
      g3 = (R(3, 1) * r(1) + R(3, 2) * r(2)) + R(3, 3) * r(3);
      t = (2 * pi / lambda) * ((g1 * ux + g2 * uy) + g3 * uz);
      w = complex(cos(t), sin(t));
      for q = 1:P
        parts{1, q, e} = local{1, q} .* w;
        parts{2, q, e} = local{2, q} .* w;
      end
    else
      parts(:, :, e) = local;
    end
  end
  F = reshape(vertcat(parts{:}), 2, P * E, K);
end

%!shared lambda, c0
%! lambda = 299792458 / 3.5e9;
%! c0 = 299792458;

%!function [t, p] = basis (u)
%!  ## theta_hat and phi_hat of the help, from the angles (the evaluator
%!  ## forms them without trigonometric calls)
%!  th = atan2 (hypot (u(1, :), u(2, :)), u(3, :));
%!  ph = atan2 (u(2, :), u(1, :));
%!  ph(hypot (u(1, :), u(2, :)) == 0) = 0;
%!  t = [cos(th) .* cos(ph); cos(th) .* sin(ph); -sin(th)];
%!  p = [-sin(ph); cos(ph); zeros(size(ph))];
%!endfunction

%!function u = directions (th, ph)
%!  u = [sin(th) .* cos(ph); sin(th) .* sin(ph); cos(th)];
%!endfunction

%!test
%! ## Each built-in pattern against its closed form at a table of local
%! ## angles, unturned (the local frame is the global one): F_theta and
%! ## F_phi of port q are the amplitude times cos and sin of its slant
%! th = [0, 0.1, 0.5, 1, pi/2 - 0.2, pi/2, 2, 2.8, 3.1];
%! ph = [0, -0.7, 1.2, pi, -pi/2, 0.25, -2.5, 3, 0.1];
%! u = directions (th, ph);
%! deg = th * 180 / pi;
%! phd = ph * 180 / pi;
%! tr = 10 .^ ((8 - min (min (12 * ((deg - 90) / 65) .^ 2, 30) + min (12 * (phd / 65) .^ 2, 30), 30)) / 20);
%! half = sqrt (1.64) * cos (pi / 2 * cos (th)) ./ sin (th);
%! half(1) = 0;
%! cases = {
%!   "isotropic", "V",     ones(size(th)),          [1; 0]
%!   "isotropic", "H",     ones(size(th)),          [0; 1]
%!   "isotropic", "cross", ones(size(th)),          sqrt(0.5) * [1 1; 1 -1]
%!   "isotropic", "VH",    ones(size(th)),          [1 0; 0 1]
%!   "isotropic", 0.3,     ones(size(th)),          [cos(0.3); sin(0.3)]
%!   "dipole",    "V",     sqrt(1.5) * sin(th),     [1; 0]
%!   "halfwave",  "V",     half,                    [1; 0]
%!   "tr38901",   "V",     tr,                      [1; 0]
%!   "tr38901",   "cross", tr,                      sqrt(0.5) * [1 1; 1 -1]
%!   "tr38901",   [0.1 -1.2 2], tr,                 [cos([0.1 -1.2 2]); sin([0.1 -1.2 2])]
%! };
%! for k = 1:rows (cases)
%!   A = rayeval_antenna (cases{k, 1}, cases{k, 2});
%!   F = rayeval_antenna_field (A, u, lambda);
%!   w = cases{k, 4};
%!   assert (size (F), [2, columns(w), numel(th)]);
%!   for q = 1:columns (w)
%!     assert (squeeze (F(:, q, :)), w(:, q) * cases{k, 3}, -1e-13);
%!   endfor
%! endfor
%! ## the exact factors of the named polarizations: no leak into the other
%! ## component at all
%! F = rayeval_antenna_field (rayeval_antenna ("isotropic", "VH"), u, lambda);
%! assert (isequal (squeeze (F(2, 1, :)), zeros (numel (th), 1)) && isequal (squeeze (F(1, 2, :)), zeros (numel (th), 1)));
%! assert (isequal (squeeze (F(1, 1, :)), ones (numel (th), 1)));
%! ## the TR 38.901 element: 8 dBi at its boresight, -3 dB at half the
%! ## beam width off it either way, 30 dB down behind it
%! F = rayeval_antenna_field (rayeval_antenna ("tr38901", "V"), directions ([pi/2, pi/2, pi/2, pi/2 + 65/360*pi, pi/2], [0, 65/360*pi, -65/360*pi, 0, pi]), lambda);
%! g = 10 * log10 (abs (squeeze (F(1, 1, :))) .^ 2);
%! assert (g.', [8, 5, 5, 5, -22], 1e-12);
%! ## near the axis, where cos(pi/2 cos(theta)) / sin(theta) cancels: the
%! ## half-wave dipole goes to 0 as sqrt(1.64) pi/4 sin(theta), the short
%! ## one as sqrt(1.5) sin(theta) (theta = pi gives sin = 1.2e-16)
%! th = [1e-9, 1e-5, pi - 1e-5, pi - 1e-9, pi];
%! u = directions (th, [0.2 1 -1 3 0]);
%! F = rayeval_antenna_field (rayeval_antenna ("halfwave"), u, lambda);
%! assert (squeeze (F(1, 1, :)).', sqrt (1.64) * pi / 4 * sin (th), 1e-9 * sqrt (1.64) * pi / 4 * sin (th));
%! F = rayeval_antenna_field (rayeval_antenna ("dipole"), u, lambda);
%! assert (squeeze (F(1, 1, :)).', sqrt (1.5) * sin (th), 4 * eps * sin (th));

%!test
%! ## Total radiated power, (1 / 4 pi) times the integral of |F|^2 over the
%! ## sphere: Gauss-Legendre nodes in cos(theta) (exact for the short
%! ## dipole's polynomial), even steps in phi.  Isotropic 1, short dipole
%! ## 1, half-wave 1.64 Cin(2 pi) / 4 with Cin from its power series
%! ## (the sum of (-1)^(k+1) x^(2k) / (2k (2k)!)); the TR 38.901 element (kinks where its minima switch)
%! ## against the sum of its dB formula on the same nodes, and its 0.657;
%! ## every polarization port alike
%! n = 64;
%! b = (1:n - 1) ./ sqrt (4 * (1:n - 1) .^ 2 - 1);
%! [V, D] = eig (diag (b, 1) + diag (b, -1));
%! x = diag (D).';
%! wx = 2 * V(1, :) .^ 2;
%! m = 128;
%! ph = ((1:m) - 0.5) * 2 * pi / m - pi;
%! [X, PH] = meshgrid (x, ph);
%! W = meshgrid (wx, ph) * (2 * pi / m) / (4 * pi);
%! TH = acos (X(:).');
%! u = directions (TH, PH(:).');
%! w = W(:).';
%! k = 1:40;
%! cin = sum ((-1) .^ (k + 1) .* (2 * pi) .^ (2 * k) ./ (2 * k .* factorial (2 * k)));
%! deg = TH * 180 / pi;
%! phd = PH(:).' * 180 / pi;
%! tr = sum (w .* 10 .^ ((8 - min (min (12 * ((deg - 90) / 65) .^ 2, 30) + min (12 * (phd / 65) .^ 2, 30), 30)) / 10));
%! cases = {
%!   "isotropic", "V",     1
%!   "isotropic", "cross", 1
%!   "dipole",    "V",     1
%!   "halfwave",  "V",     1.64 * cin / 4
%!   "tr38901",   "VH",    tr
%! };
%! for k = 1:rows (cases)
%!   F = rayeval_antenna_field (rayeval_antenna (cases{k, 1}, cases{k, 2}), u, lambda);
%!   for q = 1:columns (F)
%!     power = sum (w .* (abs (squeeze (F(1, q, :))).' .^ 2 + abs (squeeze (F(2, q, :))).' .^ 2));
%!     assert (power, cases{k, 3}, 1e-12);
%!   endfor
%! endfor
%! assert (1.64 * cin / 4, 0.99944, 1e-5);
%! assert (tr, 0.657, 1e-3);

%!test
%! ## Orientation against hand cases: where the boresight of the TR 38.901
%! ## element points (its peak, 8 dBi, is there and only there), and the
%! ## field of a turned dipole
%! peak = 10 ^ (8 / 20);
%! cases = {
%!   [0 0 0],        [1; 0; 0]
%!   [pi/2 0 0],     [0; 1; 0]
%!   [pi 0 0],       [-1; 0; 0]
%!   [0 pi/6 0],     [cos(pi/6); 0; -sin(pi/6)]
%!   [pi/2 pi/6 0],  [0; cos(pi/6); -sin(pi/6)]
%!   [-pi/4 -0.2 1], [cos(0.2) * cos(-pi/4); cos(0.2) * sin(-pi/4); sin(0.2)]
%! };
%! for k = 1:rows (cases)
%!   A = rayeval_antenna ("tr38901", "V", "orientation", cases{k, 1});
%!   b = cases{k, 2};
%!   assert (A.rotation(:, 1), b, 4 * eps);
%!   F = rayeval_antenna_field (A, b, lambda);
%!   assert (hypot (F(1), F(2)), peak, 8 * eps);
%!   ## 10 degrees off the boresight the gain is below the peak
%!   off = A.rotation * [cos(pi/18); sin(pi/18); 0];
%!   F = rayeval_antenna_field (A, off, lambda);
%!   assert (hypot (F(1), F(2)) < peak * 0.99);
%! endfor
%! ## a dipole turned by the slant pi/2 about x lies along -y: at +x its
%! ## field is along +phi_hat(+x) = +y (the local theta_hat' there, -z,
%! ## turned), its full sqrt(1.5); along its axis it has none; at +z and
%! ## -x its field is along +y too, which is phi_hat at the pole (phi = 0)
%! ## and -phi_hat(-x)
%! A = rayeval_antenna ("dipole", "V", "orientation", [0 0 pi/2]);
%! F = rayeval_antenna_field (A, [1 0 0; 0 1 0; 0 0 1; -1 0 0]', lambda);
%! assert (squeeze (F), [0, 0, 0, 0; sqrt(1.5), 0, sqrt(1.5), -sqrt(1.5)], 8 * eps);
%! ## a bearing turns an upright dipole about its own axis: the field stays
%! ## along theta_hat, nothing along phi_hat (rounding apart)
%! A = rayeval_antenna ("halfwave", "V", "orientation", [2.1 0 0]);
%! u = directions ([0.3 1 1.5 2.9], [0 1 -2 3]);
%! F = rayeval_antenna_field (A, u, lambda);
%! G = rayeval_antenna_field (rayeval_antenna ("halfwave"), u, lambda);
%! assert (F(1, :), G(1, :), 4 * eps);
%! assert (all (abs (F(2, :)) < 1e-15 * abs (F(1, :))));

%!test
%! ## The turned field against the help's construction written out with
%! ## the angles: u' = R' u, F' = F_theta' theta_hat'(u') + F_phi' phi_hat'(u'),
%! ## F = R F' projected on theta_hat(u) and phi_hat(u); slants, a pattern
%! ## function, several orientations, directions near and at the poles
%! u = directions ([0, 1e-7, 0.4, 1.1, pi/2, 2.3, pi - 1e-7, pi, 1.9], [0, 2, -1, 0.5, pi, -2.9, 1, 0, -pi/2]);
%! f = @(t, p) [cos(p) .* (1 + sin (t)); 1i * sin(2 * p) + cos(t)];
%! for o = {[0.4 -0.3 1.2], [pi/2 pi/6 0], [-2 0.7 -0.1], [0 0 pi/2]}
%!   for pat = {{"tr38901", [0.3 -1]}, {"isotropic", "cross"}, {f, []}}
%!     A = rayeval_antenna (pat{1}{1}, pat{1}{2}, "orientation", o{1});
%!     F = rayeval_antenna_field (A, u, lambda);
%!     R = A.rotation;
%!     ul = R' * u;
%!     [tl, pl] = basis (ul);
%!     [tg, pg] = basis (u);
%!     thl = atan2 (hypot (ul(1, :), ul(2, :)), ul(3, :));
%!     phl = atan2 (ul(2, :), ul(1, :));
%!     if (ischar (A.pattern))
%!       B = rayeval_antenna (A.pattern, A.polarization);
%!       Fl = rayeval_antenna_field (B, ul, lambda);
%!     else
%!       Fl = reshape (f (thl, phl), 2, 1, []);
%!     endif
%!     for q = 1:A.ports
%!       V = R * (squeeze (Fl(1, q, :)).' .* tl + squeeze (Fl(2, q, :)).' .* pl);
%!       want = [sum(V .* tg); sum(V .* pg)];
%!       ## away from the poles, where phi of the written-out angles and
%!       ## of the evaluator agree
%!       ok = hypot (u(1, :), u(2, :)) > 1e-3 & hypot (ul(1, :), ul(2, :)) > 1e-3;
%!       assert (squeeze (F(:, q, ok)), want(:, ok), 1e-13 * max (abs (want(:))));
%!     endfor
%!   endfor
%! endfor

%!test
%! ## Elements: element e adds exp(2i pi / lambda (R r_e . u)) to each of
%! ## its polarization ports, ports element-major; a zero position adds
%! ## nothing, bit for bit
%! r = [0 0.02 0; 0 -0.05 0.01; 0.1 0 0]';
%! o = [0.7 0.2 -0.4];
%! u = directions ([0.3 1 1.6 2.5], [0.1 -1 2 3]);
%! A = rayeval_antenna ("tr38901", "cross", "orientation", o, "positions", r);
%! B = rayeval_antenna ("tr38901", "cross", "orientation", o);
%! F = rayeval_antenna_field (A, u, lambda);
%! G = rayeval_antenna_field (B, u, lambda);
%! assert ([A.elements, A.polarizations, A.ports], [3 2 6]);
%! assert (size (F), [2 6 4]);
%! for e = 1:3
%!   w = exp (2i * pi / lambda * sum ((A.rotation * r(:, e)) .* u));
%!   for q = 1:2
%!     assert (squeeze (F(:, (e - 1) * 2 + q, :)), squeeze (G(:, q, :)) .* [w; w], 1e-14);
%!   endfor
%! endfor
%! C = rayeval_antenna ("tr38901", "cross", "orientation", o, "positions", zeros (3, 2));
%! H = rayeval_antenna_field (C, u, lambda);
%! assert (isequal (H, [G(:, 1:2, :), G(:, 1:2, :)]));

%!test
%! ## Directions in parts give the bits of all at once (the workers road
%! ## splits the cells); no direction needs a loop
%! u = directions (((1:2000) - 0.5) * pi / 2000, mod ((1:2000) * 2.4, 2 * pi) - pi);
%! for A = {rayeval_antenna("tr38901", "cross", "orientation", [0.3 0.2 0.1], "positions", [0 0; 0 0.04; 0 0]), ...
%!          rayeval_antenna("halfwave", [], "orientation", [1 2 3]), rayeval_antenna("isotropic", "H")}
%!   F = rayeval_antenna_field (A{1}, u, lambda);
%!   parts = cat (3, rayeval_antenna_field (A{1}, u(:, 1:700), lambda), rayeval_antenna_field (A{1}, u(:, 701:end), lambda));
%!   assert (isequal (F, parts));
%!   assert (isequal (rayeval_antenna_field (A{1}, u(:, 5), lambda), F(:, :, 5)));
%! endfor
%! assert (size (rayeval_antenna_field (rayeval_antenna ("isotropic", "cross"), zeros (3, 0), lambda)), [2 2 0]);

%!test
%! ## A pattern function that returns the wrong shape at evaluation time
%! ## (it passed the three-direction probe) is named
%! f = @(t, p) [t(1:min(3, end)); p(1:min(3, end))];
%! A = rayeval_antenna (f);
%! err = [];
%! try
%!   rayeval_antenna_field (A, [1 0 0; 0 1 0; 0 0 1; 1 0 0]', lambda);
%! catch err
%! end_try_catch
%! assert (! isempty (err));
%! assert (err.message, "rayeval_antenna_field: the antenna's pattern function returned double 2 x 3 for 1 x 4 rows theta and phi; it must return a 2 x 4 double array [F_theta; F_phi].");
