function h = rayeval_port_coefficients(Fr, T, Ft)
  % The coefficient between every transmit port and every receive port of
  % K paths: h(r, t, k) = F_r(a) . E, the plain dot product (no conjugate)
  % of receive port r's pattern with the field that arrives from transmit
  % port t, E = T(:, :, k) * Ft(:, t, k), as the help of RAYEVAL_ANTENNA
  % defines it.
  %
  %   Fr  2 x Nr x K: [F_theta; F_phi] of each receive port at a
  %   T   2 x 2 x K: the transfer matrices (RAYEVAL_FIELD_TRANSFER)
  %   Ft  2 x Nt x K: [F_theta; F_phi] of each transmit port at d
  %   h   Nr x Nt x K, complex
  %
  % Written out, with the products and sums in this order:
  %   E1 = T11 Ft1 + T12 Ft2,  E2 = T21 Ft1 + T22 Ft2,  h = Fr1 E1 + Fr2 E2;
  % every value of a path depends on that path alone.
  K = size(T, 3);
  Nr = size(Fr, 2);
  Nt = size(Ft, 2);
  if ~isequal([size(Fr, 1), size(Fr, 3)], [2 K]) || ~isequal([size(Ft, 1), size(Ft, 3)], [2 K]) ...
     || ~isequal([size(T, 1), size(T, 2)], [2 2])
    error('rayeval_port_coefficients:arguments', ...
          'rayeval_port_coefficients: expected Fr 2 x Nr x K, T 2 x 2 x K and Ft 2 x Nt x K (K = %d); got Fr %s, T %s, Ft %s.', ...
          K, rayeval_size_text(size(Fr)), rayeval_size_text(size(T)), rayeval_size_text(size(Ft)));
  end
  % On 2-D arrays, ports by paths, and one transmit port at a time: the
  % expansion of a real array against a complex one over three dimensions
  % takes Octave a hundred times as long (8,000 paths: 0.14 s against 1 ms).
  t1 = reshape(Ft(1, :, :), Nt, K);
  t2 = reshape(Ft(2, :, :), Nt, K);
  e1 = bsxfun(@times, reshape(T(1, 1, :), 1, K), t1) + bsxfun(@times, reshape(T(1, 2, :), 1, K), t2);
  e2 = bsxfun(@times, reshape(T(2, 1, :), 1, K), t1) + bsxfun(@times, reshape(T(2, 2, :), 1, K), t2);
  r1 = reshape(Fr(1, :, :), Nr, K);
  r2 = reshape(Fr(2, :, :), Nr, K);
  blocks = cell(Nt, 1);
  for t = 1:Nt
    blocks{t} = bsxfun(@times, r1, e1(t, :)) + bsxfun(@times, r2, e2(t, :));
  end
  h = reshape(vertcat(blocks{:}), Nr, Nt, K);
end

%!test
%! ## Against the dot products written out, F_r . (T F_t) with no
%! ## conjugate, for complex patterns of several ports and one; paths in
%! ## parts give the bits of all at once
%! spread = @(a) mod (a * 0.6180339887498949, 1) - 0.5;
%! K = 7;
%! for sizes = [3 2; 1 1; 1 4; 2 1]'
%!   Nr = sizes(1);
%!   Nt = sizes(2);
%!   Fr = reshape (spread (1:2*Nr*K) + 1i * spread (101:100+2*Nr*K), 2, Nr, K);
%!   if (Nr == 1)
%!     ## a real pattern (an unturned dipole's) against complex ones
%!     Fr = real (Fr);
%!   endif
%!   Ft = reshape (spread (201:200+2*Nt*K) + 1i * spread (301:300+2*Nt*K), 2, Nt, K);
%!   T = reshape (spread (401:400+4*K) + 1i * spread (501:500+4*K), 2, 2, K);
%!   h = rayeval_port_coefficients (Fr, T, Ft);
%!   assert (size (h), [Nr, Nt, K]);
%!   for k = 1:K
%!     for r = 1:Nr
%!       for t = 1:Nt
%!         assert (h(r, t, k), Fr(:, r, k).' * T(:, :, k) * Ft(:, t, k), 1e-15);
%!       endfor
%!     endfor
%!   endfor
%!   parts = cat (3, rayeval_port_coefficients (Fr(:, :, 1:3), T(:, :, 1:3), Ft(:, :, 1:3)), ...
%!                rayeval_port_coefficients (Fr(:, :, 4:end), T(:, :, 4:end), Ft(:, :, 4:end)));
%!   assert (isequal (parts, h));
%! endfor
%! assert (size (rayeval_port_coefficients (zeros (2, 3, 0), zeros (2, 2, 0), zeros (2, 2, 0))), [3 2 0]);
%! err = [];
%! try
%!   rayeval_port_coefficients (zeros (2, 3, 4), zeros (2, 2, 4), zeros (2, 2, 5));
%! catch err
%! end_try_catch
%! assert (err.message, "rayeval_port_coefficients: expected Fr 2 x Nr x K, T 2 x 2 x K and Ft 2 x Nt x K (K = 4); got Fr 2 x 3 x 4, T 2 x 2 x 4, Ft 2 x 2 x 5.");
