% RAYEVAL_PARALLEL  One rayeval call spread over the cores of this machine.
%
%   [lengths, coefficients] = rayeval_parallel(workers, paths, scene, starts, ends, class, selection)
%   [lengths, coefficients] = rayeval_parallel(workers, paths, scene, starts, ends, class, selection, obstacles)
%
%   The same call as RAYEVAL, with the number of worker processes in
%   front.  The selection is cut into WORKERS contiguous parts
%   (RAYEVAL_SPLIT), each part is evaluated by RAYEVAL in a worker process,
%   and the results are joined (RAYEVAL_MERGE) into exactly what
%   rayeval(paths, scene, ...) gives: the same sizes, classes and bits.
%
%   In Octave the workers are processes of PARCELLFUN from the package
%   "parallel" (pkg install -forge parallel, or Debian's octave-parallel),
%   loaded on first use.  PARCELLFUN prints its progress (parts done of
%   all) to the standard error; it uses at most as many processes as the
%   machine has cores.  WORKERS = 1 evaluates in this process.
%
%   Every worker holds the whole scene and path table (the workers are
%   forked, so nothing is copied until written) and its own share of the
%   results; the results travel back to this process through pipes.  With
%   W workers a call needs about W + 1 times the memory of its results.
%
%   When a part fails, the whole call is run once more in this process, so
%   that the error is the one RAYEVAL gives for the whole argument list.
%
%   In MATLAB (Parallel Computing Toolbox) the same function runs the parts
%   with PARFOR on the current pool (parpool(workers) opens one); written
%   out, it is
%     parts = rayeval_split(workers, paths, scene, starts, ends, class, selection, obstacles);
%     L = cell(1, numel(parts)); C = L;
%     parfor k = 1:numel(parts)
%       [L{k}, C{k}] = rayeval(parts(k).args{:});
%     end
%     [lengths, coefficients] = rayeval_merge(parts, L, C);
%
%   Example
%     p = [1 0 0; 1 1 0; 0 1 0]';
%     scene = struct('O', 3, 'positions', repmat(reshape(p, 3, 1, 3), [1 4 1]), 'coefficients', repmat([0.5; 0.5; 2], 1, 4));
%     paths = uint8([0 1 2 0; 0 1 2 3]);
%     starts = zeros(3, 4); ends = repmat([0; 2; 0], 1, 4); sel = int32(1:4);
%     [len, c] = rayeval_parallel(2, paths, scene, starts, ends, uint8(0), sel)
%
%   See also rayeval, rayeval_split, rayeval_merge, rayeval_slurm_submit.

function [lengths, coefficients] = rayeval_parallel(workers, varargin)
  if nargin < 1 || ~isnumeric(workers) || ~isscalar(workers) || ~isreal(workers) ...
     || ~(workers >= 1) || workers ~= fix(workers) || isinf(workers)
    error('rayeval_parallel: WORKERS must be a positive whole number');
  end
  parts = rayeval_split(workers, varargin{:});
  P = numel(parts);
  if P == 1
    [lengths, coefficients] = rayeval(varargin{:});
    return;
  end
  if exist('OCTAVE_VERSION', 'builtin')
    if ~exist('parcellfun', 'file')
      pkg('load', 'parallel');
    end
    [ok, L, C] = parcellfun(min(workers, P), @evaluate_part, num2cell(parts), ...
                            'UniformOutput', false, 'VerboseLevel', 1, ...
                            'ErrorHandler', @part_failed);
    ok = [ok{:}];
  else
    L = cell(1, P);
    C = L;
    ok = false(1, P);
    parfor k = 1:P
      [ok(k), L{k}, C{k}] = evaluate_part(parts(k));
    end
  end
  if ~all(ok)
    % The module's own error for the whole list: its texts name argument
    % entries by their place in the whole call.
    [lengths, coefficients] = rayeval(varargin{:});
    return;
  end
  [lengths, coefficients] = rayeval_merge(parts, L, C);
end

function [ok, L, C] = evaluate_part(part)
  [L, C] = rayeval(part.args{:});
  ok = true;
end

function [ok, L, C] = part_failed(varargin)
  ok = false;
  L = [];
  C = [];
end

%!shared args
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! scene = struct ('O', 3, 'positions', repmat (reshape (p, 3, 1, 3), [1 4 1]), ...
%!                 'coefficients', [0.5 0.5 -0.5 0.5; 0.5 0.5i 0.5 0.5; 2 2 2 2]);
%! args = {uint8([0 1 2 0; 0 1 2 3]), scene, zeros(3, 4), repmat([0; 2; 0], 1, 4), uint8(0), int32([1 2 3 4])};

%!test
%! [L1, C1] = rayeval (args{:});
%! for w = [1 2 3 5]
%!   [L, C] = rayeval_parallel (w, args{:});
%!   assert (isequal (L, L1) && isequal (C, C1) && iscomplex (C));
%! end

%!error <argument 6 \(selection\) entry 4 must be a scene column in 1..4; got 9>
%! a = args; a{6} = int32([1 2 3 9]);
%! rayeval_parallel (2, a{:});

%!error <WORKERS must be a positive whole number> rayeval_parallel (0)
