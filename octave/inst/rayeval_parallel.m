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
%   before any worker starts, and a bad one gives RAYEVAL's own error, with
%   the entry numbers of the whole call.  RAYEVAL_CHECK ships beside the
%   module files; a call that would be cut into parts (or into pieces,
%   'chunk') is refused when it is not on the path.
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
%                 here: for ordinary paths (1 to 3 points) that costs this
%                 process about as much as a worker spends, and splitting
%                 then gains little.  A reduction per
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
%                 With 'columns' every part's OUT must have the same rows:
%                 fn must not take their number from the results, as
%                 RAYEVAL_PDP with 'binwidth' alone does (its bins reach
%                 the longest delay of each part); give it 'maxdelay' as
%                 well, or 'edges'.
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
%                 go out to memory and back: the evaluation and a reduction
%                 of a few vectorized steps, such as the power, together
%                 get faster.  Choose N so that a piece holds some 10 MB of
%                 results (24 x N x rows bytes).  A reduction that itself
%                 loops over the rows in Octave (RAYEVAL_PDP, RAYEVAL_CFR)
%                 pays that loop once per piece: give it a hundred entries
%                 or more, or no 'chunk'.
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
%   When splitting pays.  Every call pays a fixed cost in PARCELLFUN,
%   whatever the work (it hands every worker the job, the current folder
%   and the search path, and a worker takes a while to set the path), and
%   its first call in a session starts the worker processes, so a call of
%   well under a second gains little on any road.  Beyond that:
%   - Without 'reduce' every result cell comes back: the workers save their
%     parts, and this process alone loads and joins them after the workers
%     are done.  For ordinary paths (1 to 3 points) that takes a good part
%     of the one call's time, which more workers do not shorten; splitting
%     pays in full for calls that spend far more on each cell (many boxes,
%     long paths).
%   - With 'reduce' only fn's outputs come back, and the time falls nearly
%     as the workers are added; with 'chunk' as well, further still.
%   - The power-delay profile and the frequency response cost more than
%     the evaluation itself and split as well, each worker reducing its
%     own part.
%   The measured figures (a city of 1,024 boxes, 1 to 8 workers) are in
%   doc/clusters.md of the source tree, whose scripts/bench-scaleout.sh
%   --city measures them on your machine.
%
%   A part that fails outside fn (its worker process ends, killed for lack
%   of memory say; its output cannot be saved, as a containers.Map, or read
%   back; its evaluation fails) is run once more.  When it fails again, the
%   call fails with an error that names every such part, its selection
%   entries in the whole call and the cause; nothing is returned, never a
%   result of another kind than the call asked for.
%
%   In MATLAB (Parallel Computing Toolbox) the same function runs the parts
%   with PARFOR on the current pool (parpool(workers) opens one), one
%   iteration a part, with the same check before, the same second run of a
%   part that failed and the same errors.  Without those, it is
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
  % A part or a piece that rayeval refused would number the selection
  % entries within itself: a list that is cut is checked first, as a whole.
  cut = P > 1 || (~isempty(reduce) && reduce.chunk < parts(1).entries(2) - parts(1).entries(1) + 1);
  if cut && exist('rayeval_check') ~= 3
    error(['rayeval_parallel: rayeval_check is not on the path: it checks the argument list as a whole ', ...
           'before it is cut into parts (put the folder of rayeval''s module files, which holds it, on the path).']);
  end
  if P == 1
    if isempty(reduce)
      [lengths, coefficients] = rayeval(varargin{:});
      return;
    end
    [out, failure] = reduce_part(reduce, parts(1));
    lengths = rayeval_scaleout_join('rayeval_parallel', opts.join, {out}, {failure}, parts(1).entries);
    return;
  end
  inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if inOctave
    if ~exist('parcellfun', 'file')
      pkg('load', 'parallel');
    end
    % The results come back through files, not through parcellfun's
    % pipes: for a million cells, saving and loading the parts takes less
    % time than pushing the same bytes through the pipes.
    folder = rayeval_private_folder(tempdir(), 'rayeval-parallel-', 'rayeval_parallel');
    cleanup = onCleanup(@() remove_folder(folder));
    % The argument list goes to the folder once; each worker reads it and
    % takes its own part by the same split, instead of receiving the
    % whole scene and path table through a pipe, part after part.  The
    % reduction travels with it (an anonymous function too: it is rebuilt
    % from the file with the values it captured).
    save('-binary', input_file(folder), 'workers', 'varargin', 'reduce');
    run = @(ks, attempt) run_workers(workers, folder, ks, attempt, opts.progress);
  else
    run = @(ks, attempt) run_parfor(parts(ks), reduce);
  end
  % A part that fails outside fn (its worker ends, its output cannot be
  % saved or read back, the evaluation runs out of memory) may fail for a
  % passing reason: it runs once more.  What then still fails fails the
  % call; the whole call is never evaluated here instead, which would hand
  % back another kind of result than the reduction asked for.
  [L, C, failures, causes] = run(1:P, 1);
  again = find(~cellfun(@isempty, causes));
  if ~isempty(again)
    [L(again), C(again), failures(again), causes(again)] = run(again, 2);
  end
  failed = find(~cellfun(@isempty, causes));
  if ~isempty(failed)
    lines = arrayfun(@(k) sprintf('part %d (entries %d..%d): %s', k, parts(k).entries(1), parts(k).entries(2), ...
                                  causes{k}), failed, 'UniformOutput', false);
    error('rayeval_parallel: %d of %d parts failed, also when run again; nothing is returned.\n%s', ...
          numel(failed), P, strjoin(lines, '\n'));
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
  % Side by side the pieces must have the same rows.  The usual cause
  % when they do not: bins that follow the results of each piece.
  out = [];
  lead = sprintf('the outputs of its pieces (at most %d entries each) do not go side by side: ', reduce.chunk);
  heights = cellfun(@(o) size(o, 1), outs);
  other = find(heights ~= heights(1), 1);
  if ~isempty(other)
    span = @(j) first - 1 + pieces(j).entries;
    failure = sprintf(['%spiece 1 (entries %d..%d) gave %s, piece %d (entries %d..%d) gave %s; a reduction ', ...
                       'whose rows follow the results it is given, as rayeval_pdp with ''binwidth'' alone ', ...
                       '(its bins reach the longest delay), needs them fixed for the whole call (with ', ...
                       'rayeval_pdp: ''maxdelay'' beside ''binwidth'', or ''edges'')'], lead, span(1), ...
                      size_text(outs{1}), other, span(other), size_text(outs{other}));
    return;
  end
  try
    out = cat(2, outs{:});
  catch err
    failure = [lead, err.message];
  end
end

function text = size_text(x)
  text = strjoin(arrayfun(@num2str, size(x), 'UniformOutput', false), ' x ');
end

function [cause, L, C, failure] = evaluate_part(part, reduce)
  % One part in a parfor iteration.  An error is kept as the part's cause,
  % so that the loop ends and the part can be run again and named.
  cause = '';
  L = [];
  C = [];
  failure = '';
  try
    if isempty(reduce)
      [L, C] = rayeval(part.args{:});
    else
      [L, failure] = reduce_part(reduce, part);
    end
  catch err
    cause = ['evaluating: ', err.message];
    L = [];
    C = [];
  end
end

function [L, C, failures, causes] = run_parfor(parts, reduce)
  % The parts on MATLAB's current pool, one iteration each.  An error that
  % stops the loop itself (a worker that ends, a pool that shuts down)
  % leaves every part of the loop without a result.
  n = numel(parts);
  causes = cell(1, n);
  L = causes;
  C = causes;
  failures = causes;
  try
    parfor k = 1:n
      [causes{k}, L{k}, C{k}, failures{k}] = evaluate_part(parts(k), reduce);
    end
  catch err
    causes = repmat({['no result: parfor stopped: ', err.message]}, 1, n);
    L = cell(1, n);
    C = L;
    failures = L;
  end
end

function [L, C, failures, causes] = run_workers(workers, folder, ks, attempt, progress)
  % The parts KS (attempt 1, or 2 when they run again) in parcellfun's
  % worker processes, and their outputs read back here.  CAUSES holds per
  % part '' or what went wrong.  A handle to a subfunction, not an
  % anonymous function: a worker cannot rebuild an anonymous one (it fails
  % looking for the package list), so the folder travels as an argument.
  % One part per job: no chunking, so a part reaches a worker as soon as
  % one is free.
  n = numel(ks);
  L = cell(1, n);
  C = L;
  failures = L;
  try
    causes = parcellfun(min(workers, n), @evaluate_part_to_file, num2cell(ks), repmat({folder}, 1, n), ...
                        repmat({attempt}, 1, n), 'UniformOutput', false, ...
                        'VerboseLevel', double(logical(progress)), 'ErrorHandler', @part_failed);
    causes = reshape(causes, 1, n);
  catch err
    % A worker process that ends without an answer (killed, for lack of
    % memory say) stops parcellfun.  The other workers are ended too, so
    % that none writes into the folder any more; a part whose file is
    % there was done (a worker renames its file into place when the file
    % is whole), every other part has no result.
    end_workers();
    causes = cell(1, n);
    for j = 1:n
      if ~exist(part_file(folder, ks(j), attempt), 'file')
        causes{j} = ['no result: a worker process ended before it gave one (killed, for example for lack ', ...
                     'of memory), and parcellfun stopped: ', err.message];
      end
    end
  end
  for j = 1:n
    if isempty(causes{j})
      file = part_file(folder, ks(j), attempt);
      try
        s = load(file);
        if isfield(s, 'out')
          L{j} = s.out;
          failures{j} = s.failure;
        else
          L{j} = s.L;
          C{j} = s.C;
        end
      catch err
        causes{j} = ['reading its output back: ', err.message];
      end
      s = [];
      unlink(file);   % not delete: it reads the name as a glob pattern
    end
  end
end

function cause = evaluate_part_to_file(k, folder, attempt)
  % Part K in a worker process: its output goes to its file and CAUSE is
  % '', or CAUSE names the step that failed.  The file is written under
  % another name and renamed when whole, so that a worker ended while it
  % writes leaves no file that looks done.
  cause = '';
  step = 'reading the argument list';
  try
    s = load(input_file(folder));
    parts = rayeval_split(s.workers, s.varargin{:});
    step = 'evaluating';
    if isempty(s.reduce)
      [L, C] = rayeval(parts(k).args{:});
      names = {'L', 'C'};
    else
      % Only the reduction goes back: the part's results stay in the worker.
      [out, failure] = reduce_part(s.reduce, parts(k));
      names = {'out', 'failure'};
    end
    s = [];
    parts = [];
    step = 'saving its output';
    file = part_file(folder, k, attempt);
    save('-binary', [file, '.partial'], names{:});
    [status, message] = rename([file, '.partial'], file);
    if status ~= 0
      error('cannot rename %s: %s', [file, '.partial'], message);
    end
  catch err
    cause = [step, ': ', err.message];
  end
end

function cause = part_failed(err, varargin)
  % Whatever evaluate_part_to_file did not catch itself.
  cause = err.message;
end

function end_workers()
  % parcellfun's worker processes, ended (parcellfun starts new ones on its
  % next call).
  parcellfun_set_nproc(0);
end

function file = input_file(folder)
  file = fullfile(folder, 'input.bin');
end

function file = part_file(folder, k, attempt)
  file = fullfile(folder, sprintf('part-%d-%d.bin', k, attempt));
end

function remove_folder(folder)
  % Every file in it: a part that failed may have left one half written.
  % readdir and unlink, not dir and delete: those read a name as a glob
  % pattern, and TEMPDIR may hold '[', '*' or '?'.
  names = readdir(folder);
  for k = 1:numel(names)
    file = fullfile(folder, names{k});
    [st, err] = lstat(file);
    if err == 0 && ~S_ISDIR(st.mode)
      unlink(file);
    end
  end
  [ok, msg] = rmdir(folder);
  if ~ok
    warning('rayeval_parallel: could not remove the folder %s: %s', folder, msg);
  end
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

%!test
%! ## rayeval_pdp with 'binwidth' alone ends the bins at the longest delay of
%! ## what it is given: parts (or pieces) of other delays get other rows.
%! ## The join says so and what to do; with 'maxdelay' the parts' profiles
%! ## side by side are the one call's.
%! a = args;
%! a{4}(:, 3:4) = [0 0; 5 5; 0 0];
%! [L1, C1] = rayeval (a{:});
%! w = 5e-9;
%! n = [rows(rayeval_pdp (L1(:, 1:2), C1(:, 1:2), [1 2], 'binwidth', w)), ...
%!      rows(rayeval_pdp (L1(:, 3:4), C1(:, 3:4), [3 4], 'binwidth', w))];
%! assert (n(1) != n(2));
%! f = @(L, C, e) rayeval_pdp (L, C, e, 'binwidth', w);
%! for road = {{2}, {1, 'chunk', 2}}
%!   try
%!     rayeval_parallel (road{1}{1}, a{:}, 'reduce', f, road{1}(2:end){:}, 'progress', false);
%!     error ('bins of %d and %d rows were joined', n);
%!   catch e
%!     what = {"the parts' outputs do not go side by side: part 1 \\(entries 1\\.\\.2\\) gave %d x 2, part 2 \\(entries 3\\.\\.4\\) gave %d x 2\\.", ...
%!             "part 1 \\(entries 1\\.\\.4\\): the outputs of its pieces \\(at most 2 entries each\\) do not go side by side: piece 1 \\(entries 1\\.\\.2\\) gave %d x 2, piece 2 \\(entries 3\\.\\.4\\) gave %d x 2;"}{1 + (numel (road{1}) > 1)};
%!     assert (! isempty (regexp (e.message, [sprintf(what, n) ".*'binwidth' alone.*'maxdelay' beside 'binwidth', or 'edges'"], "once")), e.message);
%!   end_try_catch
%! end
%! g = @(L, C, e) rayeval_pdp (L, C, e, 'binwidth', w, 'maxdelay', 30e-9);
%! want = rayeval_pdp (L1, C1, [], 'binwidth', w, 'maxdelay', 30e-9);
%! assert (isequal (rayeval_parallel (2, a{:}, 'reduce', g, 'progress', false), want));
%! assert (isequal (rayeval_parallel (1, a{:}, 'reduce', g, 'chunk', 2, 'progress', false), want));
%!error <rayeval_parallel: the parts' outputs do not go side by side: cat: field names mismatch in concatenating structs\.  With 'join', 'cell'>
%! rayeval_parallel (2, args{:}, 'reduce', @(L, C, e) struct (sprintf ('f%d', e(1)), num2cell (e)), 'progress', false);
