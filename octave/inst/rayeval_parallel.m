% RAYEVAL_PARALLEL  One rayeval call spread over the cores of this machine.
%
%   [lengths, coefficients] = rayeval_parallel(workers, paths, scene, starts, ends, class, selection)
%   [lengths, coefficients] = rayeval_parallel(workers, paths, scene, starts, ends, class, selection, obstacles)
%   [...] = rayeval_parallel(..., 'progress', false)
%   reduced = rayeval_parallel(..., 'reduce', fn)
%   reduced = rayeval_parallel(..., 'reduce', fn, 'join', how)
%   reduced = rayeval_parallel(..., 'reduce', fn, 'chunk', n)
%
%   The same call as RAYEVAL, with the number of worker processes in
%   front.  The selection is cut into WORKERS contiguous parts
%   (RAYEVAL_SPLIT), each part is evaluated by RAYEVAL in a worker process,
%   and the results are joined (RAYEVAL_MERGE) into exactly what
%   rayeval(paths, scene, ...) gives: the same sizes, classes and bits.
%
%   The argument list is checked as RAYEVAL checks it (RAYEVAL_CHECK)
%   before any worker starts, and a bad one gives RAYEVAL's own error.
%   Arguments after OBSTACLES (or after SELECTION, when the next one is an
%   option name) are options, name/value pairs; any other word there is
%   refused, where RAYEVAL itself would not read it:
%     'progress'  true (default): PARCELLFUN's progress line (parts done of
%                 all) on the standard error; it rewrites one line with
%                 carriage returns, so in a log file set false (quiet).
%     'reduce'    a function (its name or a handle, an anonymous one too)
%                 or a cell {fn, a1, a2, ...}: each worker calls
%                   out = fn(lengths, coefficients, entries, a1, a2, ...)
%                 on the results of its own part, ENTRIES being the part's
%                 selection entries as numbers 1..S of the whole call, and
%                 sends back OUT alone.  Without it every result cell comes
%                 back (24 bytes a cell), to be saved, loaded and joined
%                 here: for ordinary paths (1 to 3 points, some 100 ns a
%                 cell) that costs this process about as much as a worker
%                 spends, and splitting then gains little.  A reduction per
%                 entry (RAYEVAL_PDP, RAYEVAL_CFR, received power, the
%                 strongest paths) makes that cost vanish.
%     'join'      how the parts' outputs are joined (with 'reduce'):
%                 'columns' (default): [out1, out2, ...], each part's OUT
%                   having one column per entry of the part, so the result
%                   has S columns, those of fn(lengths, coefficients, 1:S)
%                   of the one call when fn works column by column;
%                 'cell': the 1 x P cell {out1, ..., outP}, in part order;
%                 a function handle: join(outs, entries), OUTS that cell and
%                   ENTRIES the P x 2 [first last] entries of the parts.
%                 An error inside fn fails the whole call, naming every part
%                 it failed in (with its entries); nothing is returned.
%     'chunk'     with 'reduce', for an fn that works column by column
%                 (its output for some entries is the outputs of the single
%                 entries side by side, as for sum(abs(C) .^ 2, 1),
%                 RAYEVAL_PDP with fixed bins and RAYEVAL_CFR): a whole
%                 number N >= 1.  Each worker then evaluates its part N
%                 entries at a time, calls fn on each piece (ENTRIES the
%                 piece's) and keeps only fn's output; a part's OUT is the
%                 pieces' outputs side by side, and for such an fn the
%                 result is bit for bit the same as without 'chunk'.  A
%                 piece's results stay small enough to be reduced while
%                 they are still in the processor's cache and to reuse the
%                 memory of the piece before, where a whole part's results
%                 go out to memory and back.  Choose N so that a piece
%                 holds some 10 MB of results (24 x N x rows bytes): for a
%                 reduction of a few vectorized steps, such as the power,
%                 that made the evaluation and the reduction together 1.4
%                 to 1.7 times faster.  A reduction that itself loops over
%                 the rows in Octave (RAYEVAL_PDP, RAYEVAL_CFR) pays that
%                 loop once per piece: give it a hundred entries or more,
%                 or no 'chunk'.
%                 Default (or Inf): the whole part at once.
%
%   In Octave the workers are processes of PARCELLFUN from the package
%   "parallel" (pkg install -forge parallel, or Debian's octave-parallel),
%   loaded on first use.  It uses at most as many processes as the machine
%   has cores.  WORKERS = 1 evaluates in this process.
%
%   The argument list is written once, in Octave's binary format, into a
%   temporary folder private to you (mode 0700, below TEMPDIR, that is
%   $TMPDIR or /tmp); every worker reads it, evaluates its own part and
%   writes its results there, and this process reads them and joins them.
%   The folder is removed when the call ends, also after an error.  Without
%   'reduce' a call needs about twice the memory of its results in this
%   process, and TEMPDIR holds the arguments and the results for a moment;
%   with it each worker holds its part's results (with 'chunk', a piece's).
%
%   When splitting pays.  PARCELLFUN costs some 50 ms a call whatever the
%   work (it hands every worker the job, the current folder and the search
%   path, and a worker takes that long to set the path), and its first call
%   in a session starts the worker processes, so a call of well under a
%   second gains little on any road.  Beyond that, on 10 s of ordinary
%   paths (1 to 3 points in a city of 1,024 boxes, some 90 ns a cell on one
%   core; scripts/bench-scaleout.sh --city in the source tree):
%   - Without 'reduce' every result cell comes back: the workers save their
%     parts, and this process loads and joins them after the workers are
%     done, some 35 ns a cell.  8 workers took 0.6 of the one call's time;
%     more workers do not shorten that share.  It pays in full for calls
%     that spend far more on each cell (many boxes, long paths).
%   - With 'reduce' only fn's outputs come back: 4 and 8 workers took 0.34
%     and 0.19 of the one call's time with the power per entry, each
%     worker holding its whole part's results.
%   - With 'reduce' and 'chunk' 64 the same took 0.2 and 0.13 (5 and 7.7
%     times faster than the one call; 3.6 and 5.5 times faster than 64
%     entries at a time in one process, the quickest road there).
%   The power-delay profile and the frequency response cost more than the
%   evaluation itself and split as well, each worker reducing its own part:
%   with 8 workers 5 to 7.5 times faster than the quickest road in one
%   process.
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
  [varargin, opts] = rayeval_scaleout_arguments('rayeval_parallel', 2, ...
      struct('progress', true, 'reduce', [], 'join', 'columns', 'chunk', []), varargin);
  if ~(islogical(opts.progress) || isnumeric(opts.progress)) || ~isscalar(opts.progress)
    error('rayeval_parallel: option ''progress'' must be true or false.');
  end
  reduce = with_chunk(rayeval_scaleout_reduction('rayeval_parallel', opts.reduce, opts.join), opts.chunk);
  if ~isempty(reduce) && nargout > 1
    error('rayeval_parallel: with ''reduce'' there is one result, the joined reduction.');
  end
  parts = rayeval_split(workers, varargin{:});
  P = numel(parts);
  if P == 1
    if isempty(reduce)
      [lengths, coefficients] = rayeval(varargin{:});
      return;
    end
    if reduce.chunk < parts(1).entries(2)
      try
        [out, failure] = reduce_part(reduce, parts(1));
      catch err
        % A piece's error would number the entries within the piece: the
        % module's own error for the whole list, as a failed worker gives.
        rayeval(varargin{:});
        rethrow(err);
      end
    else
      [out, failure] = reduce_part(reduce, parts(1));
    end
    lengths = rayeval_scaleout_join('rayeval_parallel', opts.join, {out}, {failure}, parts(1).entries);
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
    % whole scene and path table through a pipe, part after part.  The
    % reduction travels with it (an anonymous function too: it is rebuilt
    % from the file with the values it captured).
    save('-binary', input_file(folder), 'workers', 'varargin', 'reduce');
    % A handle to a subfunction, not an anonymous function: a worker
    % cannot rebuild an anonymous one (it fails looking for the package
    % list), so the folder travels as an argument.  P parts on
    % min(W, P) processes, one part per job: no chunking, so a part
    % reaches a worker as soon as one is free.
    ok = parcellfun(min(workers, P), @evaluate_part_to_file, num2cell(1:P), ...
                    repmat({folder}, 1, P), 'UniformOutput', true, ...
                    'VerboseLevel', double(logical(opts.progress)), ...
                    'ErrorHandler', @part_failed);
    if all(ok)
      L = cell(1, P);
      C = L;
      failures = L;
      for k = 1:P
        s = load(part_file(folder, k));
        if isempty(reduce)
          L{k} = s.L;
          C{k} = s.C;
        else
          L{k} = s.out;
          failures{k} = s.failure;
        end
        s = [];
        delete(part_file(folder, k));
      end
    end
  else
    L = cell(1, P);
    C = L;
    failures = L;
    ok = false(1, P);
    parfor k = 1:P
      [ok(k), L{k}, C{k}, failures{k}] = evaluate_part(parts(k), reduce);
    end
  end
  if ~all(ok)
    % The module's own error for the whole list: its texts name argument
    % entries by their place in the whole call.
    [lengths, coefficients] = rayeval(varargin{:});
    return;
  end
  if ~isempty(reduce)
    lengths = rayeval_scaleout_join('rayeval_parallel', opts.join, L, failures, vertcat(parts.entries));
    return;
  end
  [lengths, coefficients] = rayeval_merge(parts, L, C);
end

function reduce = with_chunk(reduce, chunk)
  % The option 'chunk' joined to the reduction: the entries a worker
  % evaluates and reduces at a time, Inf for the whole part.
  if isempty(reduce)
    if ~isempty(chunk)
      error('rayeval_parallel: option ''chunk'' goes with ''reduce'': without it every result cell comes back.');
    end
    return;
  end
  if isempty(chunk)
    chunk = Inf;
  elseif ~isnumeric(chunk) || ~isscalar(chunk) || ~isreal(chunk) || ~(chunk >= 1) || chunk ~= fix(chunk)
    error('rayeval_parallel: option ''chunk'' must be a whole number of entries >= 1 (or Inf, the whole part).');
  end
  reduce.chunk = double(chunk);
end

function [out, failure] = apply_reduction(reduce, L, C, range)
  % The reduction of one part; an error in it is kept as a text for the
  % caller, which names the part.
  out = [];
  failure = '';
  try
    out = reduce.fn(L, C, range(1):range(2), reduce.extra{:});
  catch err
    failure = err.message;
  end
end

function [out, failure] = reduce_part(reduce, part)
  % The reduction of one part, evaluated whole or, with 'chunk', piece by
  % piece: every piece is evaluated and reduced before the next, so that
  % only one piece's results are held at a time.  The pieces are the
  % part's entries cut by the same split; their results side by side are
  % the part's (RAYEVAL_MERGE), so a column-wise fn gives the same bits.
  first = part.entries(1);
  n = part.entries(2) - first + 1;
  if ~(reduce.chunk < n)
    [L, C] = rayeval(part.args{:});
    [out, failure] = apply_reduction(reduce, L, C, part.entries);
    return;
  end
  pieces = rayeval_split(ceil(n / reduce.chunk), part.args{:});
  outs = cell(1, numel(pieces));
  for j = 1:numel(pieces)
    [L, C] = rayeval(pieces(j).args{:});
    [outs{j}, failure] = apply_reduction(reduce, L, C, first - 1 + pieces(j).entries);
    L = []; C = [];
    if ~isempty(failure)
      out = [];
      return;
    end
  end
  out = [];
  try
    out = cat(2, outs{:});
  catch err
    failure = sprintf('the outputs of its pieces (at most %d entries each) do not go side by side: %s', ...
                      reduce.chunk, err.message);
  end
end

function [ok, L, C, failure] = evaluate_part(part, reduce)
  failure = '';
  C = [];
  if isempty(reduce)
    [L, C] = rayeval(part.args{:});
  else
    [L, failure] = reduce_part(reduce, part);
  end
  ok = true;
end

function ok = evaluate_part_to_file(k, folder)
  s = load(input_file(folder));
  parts = rayeval_split(s.workers, s.varargin{:});
  if isempty(s.reduce)
    [L, C] = rayeval(parts(k).args{:});
    save('-binary', part_file(folder, k), 'L', 'C');
  else
    % Only the reduction goes back: the part's results stay in the worker.
    [out, failure] = reduce_part(s.reduce, parts(k));
    save('-binary', part_file(folder, k), 'out', 'failure');
  end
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

% What rayeval would not read is refused, not dropped: an unknown option
% after the obstacles, or in their place.
%!error <rayeval_parallel: argument 9 must be the name of an option \(known: 'progress', 'reduce', 'join', 'chunk'\); got 'reducer'\.>
%! rayeval_parallel (2, args{:}, struct ('O', 0, 'x', [], 'y', [], 'z', []), 'reducer', @sum);
%!error <rayeval_parallel: argument 8 must be the name of an option \(known: 'progress', 'reduce', 'join', 'chunk'\); got 'combine'\.>
%! rayeval_parallel (2, args{:}, 'combine', @sum);
%!error <rayeval_parallel: argument 10 must be the name of an option \(known: 'progress', 'reduce', 'join', 'chunk'\); got double of size 1x1\.>
%! rayeval_parallel (2, args{:}, 'progress', false, 3);
%!error <option 'progress' \(argument 8\) needs a value after it\.>
%! rayeval_parallel (2, args{:}, 'progress');
%!test
%! [L1, C1] = rayeval (args{:});
%! [L, C] = rayeval_parallel (2, args{:}, 'progress', false);
%! assert (isequal (L, L1) && isequal (C, C1));

% Reduced in the workers: the parts joined give the reduction of the one
% call, bit for bit, for any number of parts (check_parallel has more)
%!test
%! [L1, C1] = rayeval (args{:});
%! f = @(L, C, e, s) [sum(abs (C) .^ 2, 1) * s; e; size(L, 1) * ones(1, numel (e))];
%! want = f (L1, C1, 1:4, 3);
%! for w = [1 2 3 4]
%!   got = rayeval_parallel (w, args{:}, 'reduce', {f, 3}, 'progress', false);
%!   assert (isequal (got, want));
%! end
%! outs = rayeval_parallel (3, args{:}, 'reduce', @(L, C, e) numel (e), 'join', 'cell', 'progress', false);
%! parts = rayeval_split (3, args{:});
%! assert (isequal (outs, arrayfun (@(p) diff (p.entries) + 1, parts, 'UniformOutput', false)));
%! total = rayeval_parallel (3, args{:}, 'reduce', @(L, C, e) sum (L(:)), 'join', @(o, e) sum ([o{:}]), 'progress', false);
%! assert (abs (total - sum (L1(:))) < 1e-12);
%!error <part 1 \(entries 1\.\.1\): the reduction gave 2 columns for 1 entries>
%! rayeval_parallel (3, args{:}, 'reduce', @(L, C, e) [1 2], 'progress', false);
%!error <with 'reduce' there is one result> [a, b] = rayeval_parallel (2, args{:}, 'reduce', @(L, C, e) e);

% 'chunk': each part evaluated and reduced a piece at a time; a reduction
% that works column by column gives the same bits, with ENTRIES the whole
% call's numbers of each piece's entries and the rows of the one call
%!test
%! [L1, C1] = rayeval (args{:});
%! f = @(L, C, e) [sum(abs (C) .^ 2, 1); e; size(L, 1) * ones(1, numel (e))];
%! want = f (L1, C1, 1:4);
%! for w = [1 2 3]
%!   for n = [1 2 3 Inf]
%!     got = rayeval_parallel (w, args{:}, 'reduce', f, 'chunk', n, 'progress', false);
%!     assert (isequal (got, want));
%!   end
%! end
% The function sees the pieces (at most N entries, in nearly equal
% pieces), and a part's output is theirs side by side
%!test
%! f = @(L, C, e) repmat (numel (e), 1, numel (e));
%! assert (rayeval_parallel (1, args{:}, 'reduce', f, 'progress', false), [4 4 4 4]);
%! assert (rayeval_parallel (1, args{:}, 'reduce', f, 'chunk', 3, 'progress', false), [2 2 2 2]);
%! assert (rayeval_parallel (2, args{:}, 'reduce', f, 'chunk', 1, 'progress', false), [1 1 1 1]);
%! outs = rayeval_parallel (2, args{:}, 'reduce', @(L, C, e) {e}, 'chunk', 1, 'join', 'cell', 'progress', false);
%! assert (isequal (outs, {{1, 2}, {3, 4}}));
%!error <the reduction failed in 2 of 2 parts; nothing is returned\.\npart 1 \(entries 1\.\.2\): the outputs of its pieces \(at most 1 entries each\) do not go side by side>
%! rayeval_parallel (2, args{:}, 'reduce', @(L, C, e) ones (e(1), 1), 'chunk', 1, 'progress', false);
%!error <option 'chunk' goes with 'reduce'> rayeval_parallel (2, args{:}, 'chunk', 8);
%!test
%! for n = {0, 1.5, -1, NaN, [1 2], '8', true, 2i}
%!   try
%!     rayeval_parallel (2, args{:}, 'reduce', @(L, C, e) e, 'chunk', n{1}, 'progress', false);
%!     error ('chunk %s was taken', disp (n{1}));
%!   catch e
%!     assert (e.message, 'rayeval_parallel: option ''chunk'' must be a whole number of entries >= 1 (or Inf, the whole part).');
%!   end
%! end
%!error <option 'reduce' must be a function> rayeval_parallel (2, args{:}, 'reduce', 42);

% Checked before any worker starts, with rayeval's own texts
%!test
%! for k = {{6, int32([1; 2])}, {3, zeros(4, 3)}, {4, [0 2 0]}}
%!   a = args; a{k{1}{1}} = k{1}{2};
%!   want = ''; got = '';
%!   try, rayeval (a{:}); catch e, want = e.message; end
%!   try, rayeval_parallel (3, a{:}); catch e, got = e.message; end
%!   assert (! isempty (want));
%!   assert (got, want);
%! end
