function [lo, hi, bounds] = rayeval_box_bounds(obstacles, N)
  % Box i as RAYEVAL reads it: x(3i-2 : 3i-1), y(...), z(...) of the struct
  % OBSTACLES (element 1 of RAYEVAL's argument), for i = 1..N.  BOUNDS
  % holds the intervals as INTERSECTS takes them (2 x N per axis), LO and
  % HI the smaller and the larger bound (3 x N).
  bounds = cell(1, 3);
  lo = zeros(3, N);
  hi = zeros(3, N);
  names = {'x', 'y', 'z'};
  for a = 1:3
    if N == 0
      bounds{a} = zeros(2, 0);
      continue;
    end
    values = obstacles.(names{a});
    used = reshape([reshape(values(1:3 * N - 1), [], 1); 0], 3, N);
    bounds{a} = used(1:2, :);
    lo(a, :) = min(used(1, :), used(2, :));
    hi(a, :) = max(used(1, :), used(2, :));
    % A NaN bound leaves the axis out of the box test of RAYEVAL and
    % INTERSECTS: the box then holds every coordinate on it (min and max
    % would drop the NaN).
    unknown = isnan(used(1, :)) | isnan(used(2, :));
    lo(a, unknown) = -Inf;
    hi(a, unknown) = Inf;
  end
end
