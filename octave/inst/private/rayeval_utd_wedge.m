function [Ds, Dh] = rayeval_utd_wedge(n, phi, phip, beta0, L, lambda, kind, v0, vn)
  % The diffraction coefficients of a wedge, soft (Ds) and hard (Dh), by
  % the uniform theory of diffraction (Kouyoumjian and Pathak, 1974), the
  % faces finitely conducting by Luebbers' heuristic in the form of
  % Recommendation ITU-R P.526-15 (10/2019), "Diffraction by a finitely
  % conducting wedge".  Element by element over cells:
  %
  %   [Ds, Dh] = rayeval_utd_wedge(n, phi, phip, beta0, L, lambda)
  %   [Ds, Dh] = rayeval_utd_wedge(..., 'reflection', rho0, rhon)
  %   [Ds, Dh] = rayeval_utd_wedge(..., 'permittivity', eta0, etan)
  %
  %   n       the exterior angle of the wedge is n pi, 1 < n <= 2 (3/2 for
  %           the edge of a box, 2 for a half-plane)
  %   phi     the angle of the diffracted ray, phip (phi') that of the
  %           incident one, both measured from face 0 in the plane normal to
  %           the edge, about the edge, through the wedge's exterior:
  %           0 <= phi, phip <= n pi; face 0 is the face on the source's
  %           side (phip <= n pi / 2 when the caller picks it so), face n
  %           the other one
  %   beta0   the angle between the incident ray and the edge, 0 < beta0 <
  %           pi (Keller's law: the diffracted ray makes the same angle)
  %   L       the distance parameter, m: s s' / (s + s') sin(beta0)^2 for
  %           a point source at s' from the edge, the observer at s;
  %           s sin(beta0)^2 for a plane wave
  %   lambda  the wavelength, m (k = 2 pi / lambda)
  %   The faces: a perfect conductor when left out; 'reflection' rho0,
  %   rhon: constant coefficients (real or complex) of face 0 and face n,
  %   which give R = rho for soft and R = -rho for hard (the sign of
  %   RAYEVAL_SPECULAR's constant 'reflection'; the default rho = -1 is the
  %   perfect conductor); 'permittivity' eta0, etan: complex relative
  %   permittivities, and R the Fresnel coefficient of RAYEVAL_SPECULAR's
  %   help, TE for soft, TM for hard, at the true 3-D angle of incidence on
  %   each face:
  %     cos(theta_0) = sin(beta0) sin(phip),  cos(theta_n) = sin(beta0) |sin(n pi - phi)|
  %   (face 0 takes the incident ray's angle, face n the diffracted ray's:
  %   each is the angle of the reflection that the term beside its
  %   coefficient continues, at that term's shadow boundary).  Every
  %   argument is a scalar or an array of the size of the others.
  %
  %   Ds, Dh  complex double, the size of the cells, in sqrt(m):
  %     D = -exp(-i pi/4) / (2 n sqrt(2 pi k) sin(beta0)) *
  %         [ cot((pi + (phi - phip)) / (2n)) F(k L a+(phi - phip))
  %         + cot((pi - (phi - phip)) / (2n)) F(k L a-(phi - phip))
  %         + R_0 cot((pi - (phi + phip)) / (2n)) F(k L a-(phi + phip))
  %         + R_n cot((pi + (phi + phip)) / (2n)) F(k L a+(phi + phip)) ]
  %   with F of RAYEVAL_UTD_TRANSITION, a+-(b) = 2 cos((2 n pi N+- - b) / 2)^2
  %   and N+- the integers that most nearly satisfy 2 n pi N+- - b = +-pi;
  %   R_0 = R_n = -1 soft and +1 hard give Kouyoumjian and Pathak's
  %   perfect conductor.  The diffracted field is D times the incident field
  %   at the edge times the spreading, sqrt(s' / (s (s + s'))) exp(-i k s)
  %   for a point source (exp(i omega t) understood, as everywhere here).
  %
  % Each term is written with eps = (pi +- b) - 2 n pi N, N = round((pi +-
  % b) / (2 n pi)): then cot(...) = cot(eps / (2n)) and a = 2 sin(eps/2)^2
  % exactly, and F takes sqrt(2 k L) |sin(eps / 2)|, so the product keeps
  % its bits as the cell nears the term's shadow boundary (eps -> 0), where
  % a computed from the cosine would lose them.  eps > 0 on the side where
  % the geometric-optics field that the term continues is present (the
  % incident, or the reflection off face 0 or n), eps < 0 where it is
  % absent.  Exactly on the boundary (eps / (2n) = 0, or so small that
  % its tangent is 0) the term is its limit from the side where that field
  % is absent, -n sqrt(2 pi k L) exp(i pi/4): RAYEVAL counts a touch as a
  % hit, so a path grazing the edge is blocked and the diffracted field
  % stands alone there; it is then half the incident (-6 dB), as the exact
  % solution is on the boundary.
  %
  % Reciprocity: with constant faces (the perfect conductor among them)
  % swapping phi and phip gives the same bits.  With 'permittivity' it does
  % not hold: face 0 takes phip's angle and face n phi's, so swapping the
  % ends changes R_0 and R_n (the heuristic is not reciprocal for lossy
  % faces).
  if nargin < 7
    kind = 'perfect';
  end
  args = {n, phi, phip, beta0, L};
  if nargin >= 9
    args = [args, {v0, vn}];
  end
  sz = [1 1];
  for j = 1:numel(args)
    if numel(args{j}) ~= 1
      sz = size(args{j});
    end
  end
  for j = 1:numel(args)
    if numel(args{j}) == 1
      args{j} = repmat(args{j}, sz);
    elseif ~isequal(size(args{j}), sz)
      error('rayeval_utd_wedge:arguments', ...
            'rayeval_utd_wedge: every argument must be a scalar or of one size; got %s and %s.', ...
            rayeval_size_text(sz), rayeval_size_text(size(args{j})));
    end
  end
  n = args{1};
  phi = args{2};
  phip = args{3};
  beta0 = args{4};
  L = args{5};
  if ~isreal(n) || ~isreal(phi) || ~isreal(phip) || ~isreal(beta0) || ~isreal(L) ...
     || any(~(n(:) > 1 & n(:) <= 2)) || any(~(phi(:) >= 0 & phi(:) <= n(:) * pi)) ...
     || any(~(phip(:) >= 0 & phip(:) <= n(:) * pi)) || any(~(beta0(:) > 0 & beta0(:) < pi)) ...
     || any(~(L(:) > 0 & L(:) < Inf)) || ~(isscalar(lambda) && isreal(lambda) && lambda > 0 && lambda < Inf)
    error('rayeval_utd_wedge:arguments', ...
          ['rayeval_utd_wedge: expected real 1 < n <= 2, 0 <= phi, phip <= n pi, 0 < beta0 < pi, ' ...
           'finite L > 0 and a finite wavelength > 0.']);
  end

  sb = sin(beta0);
  if strcmp(kind, 'perfect')
    r0s = -ones(sz);
    r0h = ones(sz);
    rns = r0s;
    rnh = r0h;
  elseif strcmp(kind, 'reflection') && nargin == 9
    r0s = args{6};
    rns = args{7};
    r0h = -r0s;
    rnh = -rns;
  elseif strcmp(kind, 'permittivity') && nargin == 9
    [r0s, r0h] = fresnel(args{6}, sb .* sin(phip));
    [rns, rnh] = fresnel(args{7}, sb .* abs(sin(n * pi - phi)));
  else
    error('rayeval_utd_wedge:arguments', ...
          'rayeval_utd_wedge: the faces are ''reflection'' or ''permittivity'' with a value for face 0 and face n.');
  end

  k = 2 * pi / lambda;
  root = sqrt(2 * k * L);
  t1 = term(phi - phip, 1, n, root, k, L);
  t2 = term(phi - phip, -1, n, root, k, L);
  t3 = term(phi + phip, -1, n, root, k, L);
  t4 = term(phi + phip, 1, n, root, k, L);
  front = -exp(-1i * pi / 4) ./ ((2 * n) .* sqrt(2 * pi * k) .* sb);
  Ds = front .* (((t1 + t2) + r0s .* t3) + rns .* t4);
  Dh = front .* (((t1 + t2) + r0h .* t3) + rnh .* t4);
end

function t = term(b, sgn, n, root, k, L)
  % cot((pi + sgn b) / (2n)) F(k L a_sgn(b)) of every cell, through eps.
  c = pi + sgn * b;
  e = c - (2 * pi) * n .* round(c ./ ((2 * pi) * n));
  tn = tan(e ./ (2 * n));
  t = rayeval_utd_transition(root .* abs(sin(e / 2))) ./ tn;
  edge = tn == 0;
  if any(edge(:))
    t(edge) = -n(edge) .* sqrt(2 * pi * k * L(edge)) * exp(1i * pi / 4);
  end
end

function [te, tm] = fresnel(eta, c)
  % RAYEVAL_SPECULAR's Fresnel coefficients at cos(theta) = c.
  s2 = sqrt((eta - 1) + c .* c);
  te = (c - s2) ./ (c + s2);
  tm = (eta .* c - s2) ./ (eta .* c + s2);
end

%!shared lambda, k, metal, concrete
%! lambda = 299792458 / 3.5e9;
%! k = 2 * pi / lambda;
%! ## ITU-R P.2040-3 at 3.5 GHz, as rayeval_specular evaluates them
%! metal = 1 - 1i * 17.98 * 1e7 / 3.5;
%! concrete = 5.24 - 1i * 17.98 * 0.0462 * 3.5 ^ 0.7822 / 3.5;

%!function u = sommerfeld (k, rho, psi)
%!  ## one half of the exact half-plane solution for a plane wave,
%!  ## u(rho, psi) = exp(i k rho cos(psi)) (exp(i pi/4) / sqrt(pi))
%!  ## int_-Inf^(sqrt(2 k rho) cos(psi/2)) exp(-i t^2) dt, through erfc of a
%!  ## complex argument (Octave's, not the code under test); the total is
%!  ## u(phi - phip) -+ u(phi + phip), minus soft, plus hard
%!  u = 0.5 * exp (1i * k * rho .* cos (psi)) .* erfc (-exp (1i * pi / 4) * sqrt (2 * k * rho) .* cos (psi / 2));
%!endfunction

%!function [u, go] = utd_total (n, phi, phip, beta0, rho, lambda, hard, faces)
%!  ## Geometric optics plus the diffracted field for a plane wave of unit
%!  ## amplitude at the edge, the observer at rho from the edge in the
%!  ## plane normal to it (the factor exp(-i k z cos(beta0)) along the edge
%!  ## left out): the incident where (phi - phip) < pi, the reflection off
%!  ## face 0 where (phi + phip) < pi, off face n where (phi + phip) > (2n
%!  ## - 1) pi (the sides that the coefficient's own eps takes), each
%!  ## reflection with the coefficient of its face at its true angle;
%!  ## faces: {} (perfect conductor) or {"permittivity", eta0, etan}
%!  k = 2 * pi / lambda;
%!  kt = k * sin (beta0);
%!  s = rho / sin (beta0);
%!  [Ds, Dh] = rayeval_utd_wedge (n, phi, phip, beta0, s * sin (beta0) ^ 2, lambda, faces{:});
%!  D = Ds;
%!  if (hard)
%!    D = Dh;
%!  endif
%!  if (isempty (faces))
%!    r0 = 2 * hard - 1;
%!    rn = r0;
%!  else
%!    [r0, rn] = deal (fresnel_at (faces{2}, sin (beta0) * sin (phip), hard), fresnel_at (faces{3}, sin (beta0) * abs (sin (n * pi - phip)), hard));
%!  endif
%!  go = exp (1i * kt * rho .* cos (phi - phip)) .* ((phi - phip) < pi) ...
%!       + r0 * exp (1i * kt * rho .* cos (phi + phip)) .* ((phi + phip) < pi) ...
%!       + rn * exp (1i * kt * rho .* cos (phi + phip - 2 * n * pi)) .* ((phi + phip) > (2 * n - 1) * pi);
%!  u = go + D .* exp (-1i * kt * rho) ./ sqrt (s);
%!endfunction

%!function r = fresnel_at (eta, c, hard)
%!  s2 = sqrt (eta - 1 + c .^ 2);
%!  if (hard)
%!    r = (eta .* c - s2) ./ (eta .* c + s2);
%!  else
%!    r = (c - s2) ./ (c + s2);
%!  endif
%!endfunction

%!test
%! ## The half-plane (n = 2, perfect conductor) against the exact
%! ## Sommerfeld solution for a plane wave, soft and hard, at right and
%! ## oblique incidence on the edge (the exact field is then the plane's
%! ## with k sin(beta0)), all around the screen, from k L = 10.5: the
%! ## uniform theory gives the exact field here, so beyond the required
%! ## 0.1 dB (where the field is above -20 dB of the incident: at grazing
%! ## incidence the soft screen leaves next to none) the difference is
%! ## held to 1e-10 of the incident field
%! phi = linspace (0, 2 * pi, 1441);
%! worst_db = 0;
%! worst = 0;
%! for phip = [0.1 20 45 60 90 120 150 179] * pi / 180
%!   for beta0 = [pi/2, pi/3, 0.4]
%!     kt = k * sin (beta0);
%!     for kL = [10.5 12 20 50 200 1e3 1e5]
%!       rho = kL / kt;
%!       for hard = [false true]
%!         exact = sommerfeld (kt, rho, phi - phip) + (2 * hard - 1) * sommerfeld (kt, rho, phi + phip);
%!         u = utd_total (2, phi, phip, beta0, rho, lambda, hard, {});
%!         seen = abs (exact) > 0.1;
%!         worst_db = max ([worst_db, abs(20 * log10 (abs (u(seen)) ./ abs (exact(seen))))]);
%!         worst = max (worst, max (abs (u - exact)));
%!       endfor
%!     endfor
%!   endfor
%! endfor
%! assert (worst_db < 0.1);
%! assert (worst < 1e-10);

%!test
%! ## Exactly on the incidence shadow boundary (phi - phip == pi in
%! ## doubles) the term is its limit from the shadow side, so the
%! ## diffracted field alone gives the exact field there: half the
%! ## incident, -6 dB, plus the reflection's part; a hair either side, the
%! ## direct formula with the geometric-optics field of that side
%! phip = 0.5;
%! phi = phip + pi;
%! assert (phi - phip == pi);
%! for hard = [false true]
%!   for kL = [20 1e4]
%!     exact = sommerfeld (k, kL / k, phi - phip) + (2 * hard - 1) * sommerfeld (k, kL / k, phi + phip);
%!     u = utd_total (2, [phi - 1e-12, phi, phi + 1e-12], phip, pi/2, kL / k, lambda, hard, {});
%!     assert (abs (u - exact) < 1e-9);
%!     [Ds, Dh] = rayeval_utd_wedge (2, phi, phip, pi/2, kL / k, lambda);
%!     assert (isfinite (Ds) && isfinite (Dh));
%!   endfor
%! endfor
%! ## far from the edge, where the other terms fade, -6.02 dB of the incident
%! u = utd_total (2, phi, phip, pi/2, 1e6 / k, lambda, false, {});
%! assert (abs (20 * log10 (abs (u)) - 20 * log10 (0.5)) < 0.01);

%!test
%! ## Continuity: receivers 1 mm apart on a line across a shadow boundary
%! ## at 10 m from the edge (the incidence one, the reflection off face 0,
%! ## the reflection off face n), wedges n = 3/2 and 2, soft and hard,
%! ## perfect, metal and concrete faces: the total steps by at most 0.5 dB
%! ## (geometric optics alone steps there, by 0.14 to 6000 dB); at the
%! ## incidence boundary it is about -6 dB of the incident
%! cases = {
%!   ## n, phip, the boundary's phi, which
%!   1.5, 15 * pi / 180, pi + 15 * pi / 180, "incidence"
%!   1.5, 15 * pi / 180, pi - 15 * pi / 180, "face 0"
%!   1.5, 0.6 * pi,      2 * pi - 0.6 * pi,  "face n"
%!   2,   15 * pi / 180, pi + 15 * pi / 180, "incidence"
%!   2,   15 * pi / 180, pi - 15 * pi / 180, "face 0"
%! };
%! t = (-100:100) * 1e-3;
%! for j = 1:rows (cases)
%!   [n, phip, b, which] = cases{j, :};
%!   P = 10 * [cos(b); sin(b)] + [-sin(b); cos(b)] * t;
%!   rho = hypot (P(1, :), P(2, :));
%!   phi = mod (atan2 (P(2, :), P(1, :)), 2 * pi);
%!   for faces = {{}, {"permittivity", metal, metal}, {"permittivity", concrete, concrete}}
%!     for hard = [false true]
%!       [u, go] = utd_total (n, phi, phip, pi/2, rho, lambda, hard, faces{1});
%!       steps = abs (diff (20 * log10 (abs (u))));
%!       assert (max (steps) <= 0.5, "%s of n = %g: a step of %.2f dB", which, n, max (steps));
%!       assert (max (abs (diff (20 * log10 (abs (go) + realmin)))) > 0.1);
%!       if (strcmp (which, "incidence"))
%!         [~, at] = min (abs (t));
%!         assert (abs (20 * log10 (abs (u(at))) + 6.02) < 0.5);
%!       endif
%!     endfor
%!   endfor
%! endfor

%!test
%! ## Reciprocity: with the perfect conductor or constant faces, swapping
%! ## the angles of source and observer gives the same bits, both
%! ## polarizations, for wedges of n = 3/2 and 2 (cells on both sides of
%! ## the boundaries, and on a boundary exactly); with lossy faces it does
%! ## not hold, as the help says
%! [a, b] = ndgrid ([0 0.01 0.3 pi/2 0.5 + pi 2.2 3 1.5 * pi], [0 0.2 0.5 pi/2 2.1 3.3 4.2 1.5 * pi]);
%! for n = [1.5 2]
%!   keep = a <= n * pi & b <= n * pi;
%!   p = a(keep);
%!   q = b(keep);
%!   for faces = {{}, {"reflection", -0.7 + 0.1i, -0.7 + 0.1i}}
%!     [Ds, Dh] = rayeval_utd_wedge (n, p, q, 1.1, 7.3, lambda, faces{1}{:});
%!     [Ds2, Dh2] = rayeval_utd_wedge (n, q, p, 1.1, 7.3, lambda, faces{1}{:});
%!     assert (isequal (Ds, Ds2) && isequal (Dh, Dh2));
%!     assert (all (isfinite ([Ds; Dh])));
%!   endfor
%!   [Ds, Dh] = rayeval_utd_wedge (n, p, q, 1.1, 7.3, lambda, "permittivity", concrete, concrete);
%!   [Ds2, Dh2] = rayeval_utd_wedge (n, q, p, 1.1, 7.3, lambda, "permittivity", concrete, concrete);
%!   assert (max (abs (Ds - Ds2)) > 1e-3 * max (abs (Ds)));
%! endfor

%!test
%! ## The faces: a constant rho is rho soft and -rho hard (so -1 is the
%! ## perfect conductor, bit for bit); metal's permittivity comes within 1%
%! ## of it (where the terms cancel most); every scalar argument may be an
%! ## array of the cells' size
%! phi = [0.3 1 2.5 4];
%! phip = [0.2 0.5 0.7 1.1];
%! [Ds, Dh] = rayeval_utd_wedge (1.5, phi, phip, 0.9, 12, lambda);
%! [Ds2, Dh2] = rayeval_utd_wedge (1.5, phi, phip, 0.9, 12, lambda, "reflection", -1, -1);
%! assert (isequal (Ds, Ds2) && isequal (Dh, Dh2));
%! [Ds3, Dh3] = rayeval_utd_wedge (1.5, phi, phip, 0.9, 12, lambda, "permittivity", metal, metal);
%! assert (abs (Ds3 - Ds) < 1e-2 * abs (Ds) & abs (Dh3 - Dh) < 1e-2 * abs (Dh));
%! [Ds4, Dh4] = rayeval_utd_wedge (1.5 * ones (1, 4), phi, phip, 0.9 * ones (1, 4), 12 * ones (1, 4), lambda, "reflection", -ones (1, 4), -1);
%! assert (isequal (Ds4, Ds) && isequal (Dh4, Dh));
%! ## a permittivity gives each face its Fresnel coefficient at the true
%! ## angle, cos(theta_0) = sin(beta0) sin(phip), cos(theta_n) =
%! ## sin(beta0) |sin(n pi - phi)|: TE soft, TM hard
%! beta0 = 0.9;
%! c0 = sin (beta0) * sin (phip);
%! cn = sin (beta0) * abs (sin (1.5 * pi - phi));
%! [Ds6, Dh6] = rayeval_utd_wedge (1.5, phi, phip, beta0, 12, lambda, "permittivity", concrete, metal);
%! [Ds7, ~] = rayeval_utd_wedge (1.5, phi, phip, beta0, 12, lambda, "reflection", fresnel_at (concrete, c0, false), fresnel_at (metal, cn, false));
%! [~, Dh7] = rayeval_utd_wedge (1.5, phi, phip, beta0, 12, lambda, "reflection", -fresnel_at (concrete, c0, true), -fresnel_at (metal, cn, true));
%! assert (Ds6, Ds7, 1e-14 * max (abs (Ds7)));
%! assert (Dh6, Dh7, 1e-14 * max (abs (Dh7)));
%! ## rho 0.5: the face terms scale against the incident ones
%! [Ds5, Dh5] = rayeval_utd_wedge (1.5, phi, phip, 0.9, 12, lambda, "reflection", 0.5, 0.5);
%! [Dz, Dhz] = rayeval_utd_wedge (1.5, phi, phip, 0.9, 12, lambda, "reflection", 0, 0);
%! assert (isequal (Dz, Dhz));
%! assert (Ds5 - Dz, -0.5 * (Ds - Dz), 1e-14 * max (abs (Ds)));
%! assert (Dh5 - Dz, -0.5 * (Dh - Dz), 1e-14 * max (abs (Dh)));

%!error <rayeval_utd_wedge: expected real 1 < n <= 2> rayeval_utd_wedge (1.5, 5, 0.2, 1, 1, 0.1)
%!error <rayeval_utd_wedge: expected real 1 < n <= 2> rayeval_utd_wedge (1.5, 1, 0.2, 0, 1, 0.1)
%!error <rayeval_utd_wedge: expected real 1 < n <= 2> rayeval_utd_wedge (1.5, 1, 0.2, 1, -1, 0.1)
%!error <rayeval_utd_wedge: every argument must be a scalar or of one size> rayeval_utd_wedge (1.5, [1 2], [0.2 0.3 0.4], 1, 1, 0.1)
%!error <rayeval_utd_wedge: the faces are> rayeval_utd_wedge (1.5, 1, 0.2, 1, 1, 0.1, "glass", 1, 1)
