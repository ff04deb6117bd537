% [starts, ends] = specular_bench_links()
%
% The links of the specular benchmark, the same as those of the module's
% Google Benchmark (bench/specular_bench.cpp), so that the two report on
% one scene: one transmitter 25 m up in the street between block columns
% 15 and 16 of the 32 x 32 city, beside the middle of block row 15
% (952.5, 922.5, 25), and 1,000 receivers 1.5 m up on the centre lines of
% 20 streets each way (streets 1, 2, 4, 5, ... 29: the one between blocks
% s - 1 and s lies at 60 s - 7.5), 25 places along each, spread over the
% city's 1,905 m.  Receiver k (0-based): street 1 + floor(3 mod(k, 20) / 2),
% place floor(k / 40), along x when floor(k / 20) is even.  The same links
% serve the 128 x 128 city, which holds the 32 x 32 one at the same
% coordinates.
function [starts, ends] = specular_bench_links()
  count = 1000;
  k = 0:count - 1;
  span = 32 * 60 - 15;
  street = 1 + floor(mod(k, 20) * 3 / 2);
  along = span * (floor(k / 40) + 0.5) / 25;
  across = street * 60 - 7.5;
  eastWest = mod(floor(k / 20), 2) == 0;
  ends = zeros(3, count);
  ends(1, eastWest) = along(eastWest);
  ends(2, eastWest) = across(eastWest);
  ends(1, ~eastWest) = across(~eastWest);
  ends(2, ~eastWest) = along(~eastWest);
  ends(3, :) = 1.5;
  starts = repmat([15 * 60 + 52.5; 15 * 60 + 22.5; 25], 1, count);
end
