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
%   The argument list is written once, in Octave's binary format, into a
%   temporary folder private to you (mode 0700, below TEMPDIR, that is
%   $TMPDIR or /tmp); every worker reads it, evaluates its own part and
%   writes its results there, and this process reads them and joins them.
%   The folder is removed when the call ends, also after an error.  A call
%   needs about twice the memory of its results in this process, and
%   TEMPDIR holds the arguments and the results for a moment.
%
%   PARCELLFUN costs some 50 ms per call whatever the work (it hands every
%   worker the job, the current folder and the search path, and a worker
%   takes that long to set the path), and its first call in a session
%   starts the worker processes.  Reading and joining the results costs
%   this process some 30 to 40 ms per million result cells.  Splitting
%   pays for calls that spend much longer than that on each million
%   cells (many boxes, long paths).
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
%   See also rayeval, rayeval_split, rayeval_merge.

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
    % The results come back through files, not through parcellfun's
    % pipes: for a million cells, saving and loading the parts takes less
    % time than pushing the same bytes through the pipes.
    folder = private_folder();
    cleanup = onCleanup(@() remove_folder(folder));
    % The argument list goes to the folder once; each worker reads it and
    % takes its own part by the same split, instead of receiving the
    % whole scene and path table through a pipe, part after part.
    save('-binary', input_file(folder), 'workers', 'varargin');
    % A handle to a subfunction, not an anonymous function: a worker
    % cannot rebuild an anonymous one (it fails looking for the package
    % list), so the folder travels as an argument.  P parts on
    % min(W, P) processes, one part per job: no chunking, so a part
    % reaches a worker as soon as one is free.
    ok = parcellfun(min(workers, P), @evaluate_part_to_file, num2cell(1:P), ...
                    repmat({folder}, 1, P), 'UniformOutput', true, 'VerboseLevel', 1, ...
                    'ErrorHandler', @part_failed);
    if all(ok)
      L = cell(1, P);
      C = L;
      for k = 1:P
        s = load(part_file(folder, k));
        L{k} = s.L;
        C{k} = s.C;
        s = [];
        delete(part_file(folder, k));
      end
    end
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

function ok = evaluate_part_to_file(k, folder)
  s = load(input_file(folder));
  parts = rayeval_split(s.workers, s.varargin{:});
  [L, C] = rayeval(parts(k).args{:});
  save('-binary', part_file(folder, k), 'L', 'C');
  ok = true;
end

function ok = part_failed(varargin)
  ok = false;
end

function file = input_file(folder)
  file = fullfile(folder, 'input.bin');
end

function file = part_file(folder, k)
  file = fullfile(folder, sprintf('part-%d.bin', k));
end

function folder = private_folder()
  % A new folder that only this user can enter.  The name is random, but
  % TEMPDIR is shared: the folder counts only when this call made it, as
  % a real folder (no link), owned by this user, mode 0700 and empty.
  old = umask(077);
  restore = onCleanup(@() umask(old));
  for attempt = 1:20
    folder = tempname(tempdir(), 'rayeval-parallel-');
    if exist(folder, 'file') || ~mkdir(folder)
      continue;
    end
    [st, err] = lstat(folder);
    listing = dir(folder);
    if err == 0 && S_ISDIR(st.mode) && st.uid == getuid() && bitand(st.mode, 511) == 448 ...
       && numel(listing) <= 2
      return;
    end
  end
  error('rayeval_parallel: cannot create a private folder in %s', tempdir());
end

function remove_folder(folder)
  listing = [dir(fullfile(folder, 'part-*.bin')); dir(input_file(folder))];
  for k = 1:numel(listing)
    delete(fullfile(folder, listing(k).name));
  end
  status = rmdir(folder);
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
