function F = rayeval_utd_transition(u)
  % The transition function of the uniform theory of diffraction
  % (Kouyoumjian and Pathak, 1974),
  %   F(x) = 2i sqrt(x) exp(i x) int_sqrt(x)^Inf exp(-i t^2) dt,  x >= 0,
  % of each element of u = sqrt(x) (any shape, real, u >= 0; Inf gives 1).
  % The argument is the square root so that x = k L a close to a shadow
  % boundary, where a = 2 sin(eps/2)^2 underflows long before sin(eps/2)
  % does, keeps its bits: RAYEVAL_UTD_WEDGE passes sqrt(2 k L) |sin(eps/2)|.
  %
  % With int_u^Inf exp(-i t^2) dt = (sqrt(pi)/2) exp(-i pi/4) erfc(z),
  % z = exp(i pi/4) u, F = sqrt(pi) u exp(i pi/4) exp(i u^2) erfc(z).  MATLAB's
  % erfc takes no complex argument, so erfc is computed here:
  %   - u < 2: the power series erfc(z) = 1 - (2 z / sqrt(pi)) sum_k
  %     (-i x)^k / (k! (2k + 1)), 60 terms (at x = 4 the 60th term is below
  %     1e-40 of the sum; the largest term, about e^4 / 4, costs two digits);
  %   - u >= 2: Laplace's continued fraction erfc(z) = exp(-z^2) / sqrt(pi) /
  %     (z + (1/2) / (z + (2/2) / (z + (3/2) / ...))), exact for Re z > 0,
  %     evaluated from its 80th level back; exp(-z^2) = exp(-i u^2) cancels
  %     the factor exp(i u^2), so F = z / (z + (1/2) / (z + ...)) takes no
  %     phase of the large u^2 and tends to 1 as u grows.
  % Against erfc of a complex argument (Octave's) and against quadrature,
  % |F - F_exact| < 1e-14 over 0 <= u <= 30 (the tests hold it to 1e-13);
  % 60 levels of the fraction would give 2e-13 at u = 2, 80 give 5e-15.
  F = complex(zeros(size(u)), zeros(size(u)));
  w = exp(1i * pi / 4);
  small = u < 2;
  if any(small(:))
    v = u(small);
    x = v .* v;
    s = zeros(size(v));
    term = ones(size(v));
    for k = 0:59
      s = s + term / (2 * k + 1);
      term = term .* (-1i * x) / (k + 1);
    end
    e = 1 - (2 / sqrt(pi)) * (w * v) .* s;
    F(small) = (sqrt(pi) * v) .* (w * complex(cos(x), sin(x))) .* e;
  end
  big = ~small & u < Inf;
  if any(big(:))
    z = w * u(big);
    t = z;
    for m = 80:-1:1
      t = z + (m / 2) ./ t;
    end
    F(big) = z ./ t;
  end
  F(u == Inf) = 1;
end

%!function F = by_quadrature (u)
%!  ## F from int_u^Inf exp(-i t^2) dt by quadrature along the ray t = u +
%!  ## exp(-i pi/4) s, s >= 0, where the integrand is exp(-i u^2) exp(-2 u
%!  ## exp(i pi/4) s) exp(-s^2) (the integrand is entire and decays in the
%!  ## sector between that ray and the real axis, so the path may turn
%!  ## there); exp(-i u^2) cancels F's exp(i x), and past s = 8 the
%!  ## integrand is below 1e-27
%!  F = zeros (size (u));
%!  for k = 1:numel (u)
%!    f = @(s) exp (-2 * u(k) * exp (1i * pi / 4) * s - s .^ 2);
%!    F(k) = 2i * u(k) * exp (-1i * pi / 4) * quadgk (f, 0, 8, "AbsTol", 1e-14, "RelTol", 1e-12);
%!  endfor
%!endfunction

%!test
%! ## Against direct quadrature of the definition and against Octave's
%! ## erfc of a complex argument (an independent algorithm), on both sides
%! ## of the switch from the series to the continued fraction at u = 2
%! ## (erfc's form takes the phase of x = u^2, exact to about eps x: it
%! ## stops at u = 10)
%! u = [0 1e-8 1e-3 0.1 0.5 1 1.5 1.9 1.99 2 2.01 2.1 2.5 3 4 6 10 20 30];
%! F = rayeval_utd_transition (u);
%! assert (max (abs (F - by_quadrature (u))) < 1e-13);
%! e = u <= 10;
%! Fe = sqrt (pi) * u(e) .* exp (1i * pi / 4) .* exp (1i * u(e) .^ 2) .* erfc (exp (1i * pi / 4) * u(e));
%! assert (max (abs (F(e) - Fe)) < 1e-13);
%! ## and densely over the switch, against erfc
%! u = linspace (1.5, 2.5, 2001);
%! Fe = sqrt (pi) * u .* exp (1i * pi / 4) .* exp (1i * u .^ 2) .* erfc (exp (1i * pi / 4) * u);
%! assert (max (abs (rayeval_utd_transition (u) - Fe)) < 1e-13);

%!test
%! ## The known limits: F(0) = 0; for small x, F ~ sqrt(pi x) exp(i (pi/4
%! ## + x)), off by the next term of erfc, 2 sqrt(x / pi) relative; for
%! ## large x, F = 1 + i / (2 x) - 3 / (4 x^2) - 15i / (8 x^3) + ..., off by at
%! ## most the next term's size 105 / (16 x^4) from x = 10, and F(Inf) = 1
%! assert (isequal (rayeval_utd_transition (0), complex (0, 0)));
%! x = [1e-300 1e-20 1e-10 1e-6 1e-4 1e-2];
%! F = rayeval_utd_transition (sqrt (x));
%! small = sqrt (pi * x) .* exp (1i * (pi / 4 + x));
%! assert (all (abs (F ./ small - 1) <= 2 * sqrt (x / pi) * 1.01 + 4 * eps));
%! x = [10 100 1e4 1e8 1e16 1e30];
%! F = rayeval_utd_transition (sqrt (x));
%! assert (all (abs (F - (1 + 1i ./ (2 * x) - 3 ./ (4 * x .^ 2) - 15i ./ (8 * x .^ 3))) <= 105 ./ (16 * x .^ 4) + 2 * eps));
%! assert (isequal (rayeval_utd_transition (Inf), complex (1, 0)));
%! ## any shape, element by element
%! u = [0.3 2.7; 1 40];
%! F = rayeval_utd_transition (u);
%! assert (size (F), [2 2]);
%! assert (isequal (F(:).', [rayeval_utd_transition(0.3), rayeval_utd_transition(1), rayeval_utd_transition(2.7), rayeval_utd_transition(40)]));
