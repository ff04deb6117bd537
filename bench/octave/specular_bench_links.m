% [starts, ends] = specular_bench_links()
%
% The links of the specular benchmark: one transmitter 25 m up in the
% middle crossing of the 32 x 32 city (the streets between block rows and
% columns 15 and 16, whose centre lines lie at 952.5 m), and 1,000
% receivers 1.5 m up along the streets of that city: receiver k (0-based)
% in street mod(k, 62) (0 ... 30 the streets along x between block rows j
% and j + 1, 31 ... 61 those along y), at a place along it and up to 4 m
% off its centre line drawn from two irrational rotations, so that no two
% share a place and none lies on a box.  The same links serve the
% 128 x 128 city, which holds the 32 x 32 one at the same coordinates.
function [starts, ends] = specular_bench_links()
  count = 1000;
  k = 0:count - 1;
  street = mod(k, 62);
  along = 7.5 + 1890 * mod(k * ((sqrt(5) - 1) / 2), 1);
  across = 4 * (2 * mod(k * 0.7548776662466927, 1) - 1);
  centre = 60 * mod(street, 31) + 52.5 + across;
  ends = zeros(3, count);
  alongX = street < 31;
  ends(1, alongX) = along(alongX);
  ends(2, alongX) = centre(alongX);
  ends(1, ~alongX) = centre(~alongX);
  ends(2, ~alongX) = along(~alongX);
  ends(3, :) = 1.5;
  starts = repmat([952.5; 952.5; 25], 1, count);
end
