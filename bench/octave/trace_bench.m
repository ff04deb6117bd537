% trace_bench(mexdir, boxes32, rounds)
%
% The cost of the field of a path (scripts/bench-specular.sh --trace runs
% it on one core; nothing here asserts a time).  rayeval_trace in the
% benchmarks' 32 x 32 city (boxes32, the file bench/city_boxes writes) with
% the links of specular_bench_links (one transmitter, 1,000 receivers),
% order 2 with the ground z0 = 0, concrete and medium dry ground, timed
% whole (the search, rayeval and what comes after) in three ways, one
% after the other in each of `rounds` rounds so that a change of the
% machine's load falls on all of them alike:
%   - without antennas (the scalar gain of one polarization, TE),
%   - with vertical half-wave dipoles at both ends,
%   - with a TR 38.901 element of two crossed ports, two elements 5 cm
%     apart (4 ports) at the transmitter and 'VH' isotropic at the
%     receiver (2 ports), and both velocities (the Doppler shifts too).
% Prints the best time of each, the median, and each against the time
% without antennas; checks that the antenna roads keep the scalar fields
% of the trace without them, bit for bit.
function trace_bench(mexdir, boxes32, rounds)
  addpath(mexdir);
  addpath(fileparts(mfilename('fullpath')));
  [starts, ends] = specular_bench_links();
  f = fopen(boxes32, 'r');
  if f < 0
    error('trace_bench: cannot open the boxes file %s', boxes32);
  end
  boxes = fread(f, [6 Inf], 'double', 0, 'ieee-le')';
  fclose(f);
  S = size(starts, 2);
  base = {'order', 2, 'ground', 0, 'material', 'concrete', 'groundmaterial', 'medium-dry-ground', ...
          'progress', false};
  dipole = rayeval_antenna('halfwave', 'V');
  array = rayeval_antenna('tr38901', 'cross', 'positions', [0 0; -0.025 0.025; 0 0]);
  roads = {'without antennas (TE)', {}
           'half-wave V at both ends', {'txantenna', dipole, 'rxantenna', dipole}
           '4-port array to VH, velocities', {'txantenna', array, 'rxantenna', rayeval_antenna('isotropic', 'VH'), ...
                                             'txvelocity', [0; 0; 0], 'rxvelocity', [10; -3; 0]}};
  R = size(roads, 1);
  seconds = zeros(R, rounds);
  results = cell(R, 1);
  for r = 1:rounds
    for k = 1:R
      tic;
      results{k} = rayeval_trace(boxes, starts, ends, base{:}, roads{k, 2}{:});
      seconds(k, r) = toc;
    end
  end
  plain = results{1};
  for k = 2:R
    for name = {'length', 'delay', 'blocked', 'order', 'faces', 'points', 'aod', 'aoa'}
      if ~isequaln(results{k}.(name{1}), plain.(name{1}))
        error('trace_bench: the road ''%s'' changed the field %s', roads{k, 1}, name{1});
      end
    end
  end
  paths = nnz(plain.order >= 0);
  fprintf('\nrayeval_trace, 32 x 32 city (%d boxes), %d links, order 2, ground, %d rounds interleaved; %d paths\n', ...
          size(boxes, 1), S, rounds, paths);
  fprintf('%-34s %9s %9s %12s\n', 'road', 'best (s)', 'median', 'best / plain');
  for k = 1:R
    fprintf('%-34s %9.3f %9.3f %12.3f\n', roads{k, 1}, min(seconds(k, :)), median(seconds(k, :)), ...
            min(seconds(k, :)) / min(seconds(1, :)));
  end
end
