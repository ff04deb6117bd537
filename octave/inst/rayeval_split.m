% RAYEVAL_SPLIT  Split one rayeval argument list into parts by selection entries.
%
%   parts = rayeval_split(n, paths, scene, starts, ends, class, selection)
%   parts = rayeval_split(n, paths, scene, starts, ends, class, selection, obstacles)
%
%   Every result column of RAYEVAL depends only on its own selection entry,
%   and the module keeps no state between calls.  RAYEVAL_SPLIT cuts the
%   selection into at most N contiguous ranges of entries of nearly equal
%   size and gives one argument list per range: the same PATHS, SCENE,
%   CLASS and OBSTACLES, and the columns of STARTS, ENDS and SELECTION of
%   that range.  Evaluate every part with RAYEVAL, in any order and on any
%   machine, and RAYEVAL_MERGE joins the results into exactly what the one
%   call gives: the same sizes, classes and bits.
%
%   Arguments
%     n          positive whole number: the largest number of parts.  There
%                are never more parts than selection entries, and always at
%                least one.
%     paths, scene, starts, ends, class, selection, obstacles
%                as for RAYEVAL (help rayeval).
%
%   Results
%     parts      1 x P struct array with the fields
%                  index       part number p, 1..P
%                  entries     [first last]: the selection entries of the part
%                              (last < first for the one part of an empty
%                              selection)
%                  threeD      true when PATHS has exactly three dimensions
%                  args        cell row: the argument list of the part;
%                              rayeval(parts(p).args{:}) evaluates it
%
%   An argument list that cannot be cut (fewer than six arguments, a
%   selection that is not int32, starts or ends that are not double or hold
%   fewer than 3 x S values) gives one part that holds the list unchanged,
%   so that RAYEVAL reports the fault exactly as for the one call.
%
%   Example
%     p = [1 0 0; 1 1 0; 0 1 0]';
%     scene = struct('O', 3, 'positions', repmat(reshape(p, 3, 1, 3), [1 4 1]), 'coefficients', repmat([0.5; 0.5; 2], 1, 4));
%     paths = uint8([0 1 2 0; 0 1 2 3]);
%     starts = zeros(3, 4); ends = repmat([0; 2; 0], 1, 4); sel = int32(1:4);
%     parts = rayeval_split(2, paths, scene, starts, ends, uint8(0), sel);
%     L = cell(1, numel(parts)); C = L;
%     for k = 1:numel(parts), [L{k}, C{k}] = rayeval(parts(k).args{:}); end
%     [len, c] = rayeval_merge(parts, L, C)
%
%   See also rayeval_merge, rayeval_parallel.

function parts = rayeval_split(n, varargin)
  if nargin < 1 || ~isnumeric(n) || ~isscalar(n) || ~isreal(n) || ~(n >= 1) || n ~= fix(n) || isinf(n)
    error('rayeval_split: N must be a positive whole number');
  end
  args = varargin;
  threeD = numel(args) >= 1 && ndims(args{1}) == 3;
  whole = struct('index', 1, 'entries', [1 0], 'threeD', threeD, 'args', {args});
  if numel(args) < 6
    parts = whole;
    return;
  end
  starts = args{3};
  ends = args{4};
  selection = args{6};
  if ~isa(selection, 'int32')
    parts = whole;
    return;
  end
  % The module counts the selection by its columns and reads its first S
  % values; starts and ends by their first 3 x S values.
  S = size(selection, 2);
  if ~isa(starts, 'double') || ~isa(ends, 'double') || ~isreal(starts) || ~isreal(ends) ...
     || numel(starts) < 3 * S || numel(ends) < 3 * S || S > numel(selection)
    parts = whole;
    return;
  end
  whole.entries = [1 S];
  P = min(n, S);
  if P <= 1
    parts = whole;
    return;
  end
  % Part p takes entries bounds(p)+1 .. bounds(p+1): sizes differ by at most 1.
  bounds = floor((0:P) * S / P);
  parts = repmat(whole, 1, P);
  for p = 1:P
    first = bounds(p) + 1;
    last = bounds(p + 1);
    a = args;
    a{3} = reshape(starts(3 * (first - 1) + 1:3 * last), 3, last - first + 1);
    a{4} = reshape(ends(3 * (first - 1) + 1:3 * last), 3, last - first + 1);
    a{6} = reshape(selection(first:last), 1, last - first + 1);
    parts(p).index = p;
    parts(p).entries = [first last];
    parts(p).args = a;
  end
end

%!shared scene, paths, starts, ends
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! scene = struct ('O', 3, 'positions', repmat (reshape (p, 3, 1, 3), [1 5 1]), ...
%!                 'coefficients', repmat ([0.5; 0.5; 2], 1, 5));
%! paths = uint8 ([0 1 2 0; 0 1 2 3]);
%! starts = reshape (1:15, 3, 5); ends = -starts;

%!test
%! ## Ranges are contiguous, cover every entry once, differ by at most one.
%! for S = 1:9
%!   for n = 1:11
%!     parts = rayeval_split (n, paths, scene, starts(:, 1 + mod (0:S-1, 5)), ...
%!                            ends(:, 1 + mod (0:S-1, 5)), uint8 (0), int32 (1 + mod (0:S-1, 5)));
%!     assert (numel (parts), min (n, S));
%!     e = vertcat (parts.entries);
%!     assert (e(1, 1), 1); assert (e(end, 2), S);
%!     assert (e(2:end, 1), e(1:end-1, 2) + 1);
%!     sizes = e(:, 2) - e(:, 1) + 1;
%!     assert (max (sizes) - min (sizes) <= 1);
%!     assert ([parts.index], 1:numel (parts));
%!   end
%! end

%!test
%! ## A part carries the columns of its own entries and the rest unchanged.
%! box = struct ('O', 1, 'x', [0.4; 0.6; 0], 'y', [1.4; 1.6; 0], 'z', [-0.1; 0.1; 0]);
%! parts = rayeval_split (2, paths, scene, starts, ends, uint8 (3), int32 ([5 4 3 2 1]), box);
%! assert (parts(2).entries, [3 5]);
%! assert (parts(2).args{3}, starts(:, 3:5));
%! assert (parts(2).args{4}, ends(:, 3:5));
%! assert (parts(2).args{6}, int32 ([3 2 1]));
%! assert (isequal (parts(2).args([1 2 5 7]), {paths, scene, uint8(3), box}));

%!test
%! ## Lists the module must judge as a whole stay one part, unchanged.
%! cases = {{paths, scene, starts, ends, uint8(0)}, ...
%!          {paths, scene, starts, ends, uint8(0), [1 2 3]}, ...
%!          {paths, scene, starts(:, 1:2), ends, uint8(0), int32([1 2 3])}, ...
%!          {paths, scene, single(starts), ends, uint8(0), int32([1 2 3])}, ...
%!          {paths, scene, starts, ends, uint8(0), int32(zeros (1, 0))}};
%! for k = 1:numel (cases)
%!   parts = rayeval_split (4, cases{k}{:});
%!   assert (numel (parts), 1);
%!   assert (isequal (parts.args, cases{k}));
%! end

%!error <positive whole number> rayeval_split (0)
%!error <positive whole number> rayeval_split (1.5)
