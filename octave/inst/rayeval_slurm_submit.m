% RAYEVAL_SLURM_SUBMIT  Submit one rayeval call as a Slurm job array, one task per part.
%
%   job = rayeval_slurm_submit(cluster, paths, scene, starts, ends, class, selection)
%   job = rayeval_slurm_submit(cluster, paths, scene, starts, ends, class, selection, obstacles)
%   job = rayeval_slurm_submit(..., 'reduce', fn, 'join', how)
%
%   The argument list after CLUSTER is that of RAYEVAL, and it is checked
%   here as RAYEVAL checks it (RAYEVAL_CHECK) before anything is written or
%   submitted: a bad list gives RAYEVAL's own error, and no job.  After it
%   come options, name/value pairs; any other argument there is refused
%   (RAYEVAL would not read it):
%     'reduce'   a function file, by name or by a handle to it, or a cell
%                {fn, a1, a2, ...}: each task calls
%                  out = fn(lengths, coefficients, entries, a1, a2, ...)
%                on its part's results (ENTRIES: the part's selection
%                entries, numbers 1..S of the whole call) and writes OUT
%                alone; RAYEVAL_SLURM_COLLECT joins the parts' outputs.
%                The job folder carries the function's file to the nodes
%                (lib/, ahead of their own path), with the private/ folder
%                beside it, so the nodes need nothing of it installed; what
%                else the file calls must be on their path.  The function must be found here, as a .m file
%                (or be built into Octave), and A1, A2, ... must be arrays,
%                structs or cells: all is checked before anything is
%                submitted.  An anonymous function cannot travel this way:
%                write it as a function file.  An error inside fn fails
%                its part, and COLLECT names the part with the error.
%     'join'     'columns' (default), 'cell' or a function handle, as for
%                RAYEVAL_PARALLEL.  The join runs where the job is
%                collected, never on a node, so any handle serves (an
%                anonymous one too); job.mat keeps it.
%   Whatever can fail is done before sbatch runs.  When sbatch fails, the
%   job folder is removed again and the error gives what sbatch said.
%   Once sbatch has accepted the job, its tasks need the folder and it
%   stays: should the job's record then fail to be written, the job is
%   cancelled (scancel) and the error says so; an sbatch that does not
%   answer within the timeout may have submitted the job all the same, so
%   its folder stays too, and the error says how to look.  The selection is
%   cut into parts (RAYEVAL_SPLIT); the inputs are written once, in MATLAB's
%   -v6 format (uncompressed MAT: both hosts read it, at disk speed), into
%   a new folder below CLUSTER.folder; one sbatch --array
%   job is submitted whose task p runs octave-cli on a node, evaluates part
%   p and writes its results beside the inputs.  RAYEVAL_SLURM_COLLECT waits
%   for the job and joins the parts into exactly what the one call gives.
%
%   CLUSTER is a struct (or just the folder as a text) with the fields
%     folder     a folder that this machine and every node see under the
%                same path (a shared home or project file system, not /tmp).
%                The job gets its own folder in it, rayeval-XXXXXX, private
%                to you: made by this call, a real folder (no link), yours,
%                mode 0700.  Its name, links followed, must hold no ':'
%                (Octave's path separator: a node could not put the job's
%                lib/ on its path).  Required.
%     parts      number of parts, hence of array tasks (default 8).  Each
%                task reads the whole scene and path table, so choose parts
%                that run for minutes: a few per node you want to use.
%     module     folder holding the compiled module rayeval.mex for the
%                nodes, under the same path here (it is checked here; its
%                name must hold no ':', as for folder);
%                empty (default): pkg load rayeval on the node
%     octave     command that starts Octave on the nodes (default
%                'octave-cli')
%     name       job name (default 'rayeval')
%     partition  Slurm partition (default: the cluster's default)
%     time       time limit per task, as for sbatch --time (default: none)
%     sbatch     cell row of further sbatch options, one option per cell,
%                for example {'--mem=4G', '--account=proj42'}
%     timeout    seconds that sbatch may take (default 120)
%
%   JOB is a struct with the fields dir (the job folder), id (the Slurm job
%   id), parts and tag; the job folder holds everything about the job
%   (job.mat, input.mat, the job scripts, logs/, parts/), so
%   rayeval_slurm_collect(job.dir) works also from another Octave session.
%
%   When it pays: every part pays a fixed cost of seconds (sbatch, Octave
%   starting on the node, the whole input read).  Without 'reduce' every
%   result cell comes back through the shared folder and is joined here,
%   which for ordinary paths costs about as much as the evaluation itself,
%   so splitting pays only where a cell carries much work (long paths,
%   many boxes); with 'reduce' only the reductions come back and the
%   speed-up follows the nodes.  Choose parts of minutes.  doc/clusters.md
%   has the measured figures.
%
%   No file is copied or moved through a shell.  The Slurm commands
%   (sbatch, scancel, squeue, scontrol, sacct) are started through one,
%   with every file name and option as one single-quoted word, and the job
%   script holds the job folder's name so too; the inputs reach the tasks
%   through files, never on a command line.
%
%   Example
%     job = rayeval_slurm_submit(struct('folder', '~/scratch', 'parts', 16), paths, scene, starts, ends, class, sel, boxes);
%     [lengths, coefficients] = rayeval_slurm_collect(job);
%     job = rayeval_slurm_submit('~/scratch', paths, scene, starts, ends, class, sel, boxes, ...
%                                'reduce', {'rayeval_pdp', struct('binwidth', 5e-9, 'maxdelay', 2e-6)});
%     profile = rayeval_slurm_collect(job);      % B x S, as rayeval_pdp of the one call
%
%   See also rayeval_slurm_collect, rayeval_slurm_resubmit, rayeval_split.

function job = rayeval_slurm_submit(cluster, varargin)
  if nargin < 1
    print_usage();
  end
  if ischar(cluster)
    cluster = struct('folder', cluster);
  end
  opts = rayeval_slurm_options(cluster, 'rayeval_slurm_submit');
  if ~isfield(cluster, 'folder') || ~ischar(cluster.folder) || isempty(cluster.folder)
    error('rayeval_slurm_submit: CLUSTER.folder must name the shared folder');
  end
  folder = tilde_expand(cluster.folder);
  if ~isfolder(folder)
    error('rayeval_slurm_submit: the shared folder %s does not exist', cluster.folder);
  end
  % The job's folder is made below the real name of the shared folder, and
  % a node puts its lib/ on the path (addpath), which cuts a name at ':',
  % Octave's path separator: every task would fail after sbatch.
  base = canonicalize_file_name(folder);
  if any(base == ':')
    seen = '';
    if ~strcmp(base, folder)
      seen = sprintf(' (that is %s)', base);
    end
    error(['rayeval_slurm_submit: CLUSTER.folder must be a folder whose name holds no '':'' (Octave''s ', ...
           'path separator: the nodes could not put the job''s folder on their path, and every task would fail); got %s%s'], ...
          folder, seen);
  end
  nparts = 8;
  if isfield(cluster, 'parts')
    nparts = cluster.parts;
  end
  % The whole list is checked here, as rayeval checks it, before anything
  % is written: a fault must not wait for a node to report it.
  [varargin, o] = rayeval_scaleout_arguments('rayeval_slurm_submit', 2, ...
                                             struct('reduce', [], 'join', 'columns'), varargin);
  reduce = rayeval_scaleout_reduction('rayeval_slurm_submit', o.reduce, o.join);
  carried = '';
  if ~isempty(reduce)
    [reduce, carried] = reduction_file(reduce);
  end
  parts = rayeval_split(nparts, varargin{:});

  old = umask(077);   % everything of the job is the user's alone
  restore = onCleanup(@() umask(old));
  dir = rayeval_private_folder(base, 'rayeval-', 'rayeval_slurm_submit');
  try
    job = write_and_submit(dir, varargin, nparts, parts, reduce, carried, opts);
  catch err
    % Before sbatch accepted the job, a folder left behind could be
    % neither collected nor submitted again, and it holds the whole input.
    % After it, the job's tasks need the folder: it stays.
    if ~strcmp(err.identifier, 'rayeval:slurm:submitted')
      remove_job_folder(dir, carried);
    end
    rethrow(err);
  end
  job = rmfield(job, {'entries', 'threeD', 'owner', 'submissions', 'opts', 'reduce', 'join'});
end

function job = write_and_submit(dir, args, nparts, parts, reduce, carried, opts)
  for sub = {'lib', 'logs', 'parts'}
    mkdir(fullfile(dir, sub{1}));
  end
  here = fileparts(mfilename('fullpath'));
  files = {fullfile(here, 'rayeval_split.m'), fullfile(here, 'rayeval_slurm_task.m')};
  if ~isempty(carried)
    files{end + 1} = carried;
  end
  for f = files
    [~, name, ext] = fileparts(f{1});
    rayeval_copy_file(f{1}, fullfile(dir, 'lib', [name ext]), 'rayeval_slurm_submit');
  end
  helpers = carried_private(carried);
  if ~isempty(helpers)
    mkdir(fullfile(dir, 'lib', 'private'));
  end
  for f = helpers
    [~, name, ext] = fileparts(f{1});
    rayeval_copy_file(f{1}, fullfile(dir, 'lib', 'private', [name ext]), 'rayeval_slurm_submit');
  end

  request.args = args;
  request.nparts = nparts;
  request.entries = vertcat(parts.entries);
  request.threeD = parts(1).threeD;
  request.tag = random_tag();
  % The reduction reaches the nodes by name, with its further arguments;
  % its file travels in lib/.
  request.reduce = '';
  request.extra = {};
  if ~isempty(reduce)
    request.reduce = func2str(reduce.fn);
    request.extra = reduce.extra;
  end
  file = fullfile(dir, 'input.mat');
  try
    save('-v6', [file '.tmp'], 'request');
  catch err
    error('rayeval_slurm_submit: cannot write %s (the further arguments of a reduction must be arrays, structs or cells of them): %s', ...
          file, err.message);
  end
  [err, msg] = rename([file '.tmp'], file);
  if err ~= 0
    error('rayeval_slurm_submit: cannot write %s: %s', file, msg);
  end

  job = struct('dir', dir, 'id', '', 'parts', numel(parts), 'tag', request.tag);
  job.entries = request.entries;
  job.threeD = request.threeD;
  job.owner = repmat({''}, 1, numel(parts));
  job.submissions = {};
  job.opts = opts;
  job.reduce = request.reduce;
  job.join = 'columns';
  if ~isempty(reduce)
    job.join = reduce.join;
  end
  job = rayeval_slurm_sbatch(job, 1:numel(parts), opts);
end

function [reduce, file] = reduction_file(reduce)
  % A reduction on the nodes is a function file that the job folder
  % carries (lib/, ahead of the nodes' own path), so a node needs nothing
  % of it installed; a function built into Octave needs no file.  What the
  % file itself calls must be on the nodes' path.  Checked here, before
  % anything is written.
  name = func2str(reduce.fn);
  file = '';
  if ~isvarname(strrep(name, '.', '_')) || any(name == '@')
    error(['rayeval_slurm_submit: option ''reduce'' must name a function file for the nodes; got the anonymous function %s ', ...
           '(write it as a function file, and pass its further arguments as {fn, arg, ...}).'], name);
  end
  where = which(name);
  if isempty(where)
    error('rayeval_slurm_submit: the reduction %s is no function on this machine''s path; the job folder carries its file to the nodes, so it must be found here.', ...
          name);
  end
  if exist(name, 'builtin') == 5 || exist(name) == 5 || strncmp(where, 'built-in', 8)
    return;
  end
  [~, ~, ext] = fileparts(where);
  if ~strcmp(ext, '.m')
    error('rayeval_slurm_submit: the reduction %s is %s, not a function file (.m) that the job folder can carry to the nodes.', ...
          name, where);
  end
  file = where;
end

function files = carried_private(carried)
  % The private functions beside the reduction's file, which it may call
  % (RAYEVAL_PDP's and RAYEVAL_CFR's checks are there): they travel with
  % it, to lib/private/.
  files = {};
  if isempty(carried)
    return;
  end
  folder = fullfile(fileparts(carried), 'private');
  listing = dir(fullfile(folder, '*.m'));
  listing = listing(~[listing.isdir]);
  files = cellfun(@(name) fullfile(folder, name), {listing.name}, 'UniformOutput', false);
end

function remove_job_folder(d, carried)
  % Only what this call wrote: the fixed names below, nothing else.
  [~, base, ext] = fileparts(carried);
  [~, helpers, helperExt] = cellfun(@fileparts, carried_private(carried), 'UniformOutput', false);
  written = {fullfile('lib', 'private'), strcat(helpers, helperExt); ...
             'lib', {'rayeval_split.m', 'rayeval_slurm_task.m', [base ext]}; ...
             'logs', {}; 'parts', {}};
  % unlink, not delete: delete reads a name as a glob pattern.
  for k = 1:rows(written)
    sub = fullfile(d, written{k, 1});
    for f = written{k, 2}
      if ~isempty(f{1}) && exist(fullfile(sub, f{1}), 'file') == 2
        unlink(fullfile(sub, f{1}));
      end
    end
    if exist(sub, 'dir')
      rmdir(sub);
    end
  end
  for f = [{'input.mat', 'input.mat.tmp', 'job.mat', 'job.mat.tmp'}, ...
           arrayfun(@(k) sprintf('run-%d.sh', k), 1:9, 'UniformOutput', false)]
    if exist(fullfile(d, f{1}), 'file')
      unlink(fullfile(d, f{1}));
    end
  end
  [ok, msg] = rmdir(d);
  if ~ok
    warning('rayeval_slurm_submit: could not remove the job folder %s: %s', d, msg);
  end
end

function tag = random_tag()
  fid = fopen('/dev/urandom', 'r');
  if fid >= 0
    bytes = fread(fid, 16, 'uint8');
    fclose(fid);
  else
    bytes = floor(rand(16, 1) * 256);
  end
  tag = sprintf('%02x', bytes);
end

%!error <CLUSTER.folder must name> rayeval_slurm_submit (struct ('parts', 2))
%!error <rayeval_slurm_submit: argument 8 must be the name of an option \(known: 'reduce', 'join'\); got 'reducer'\.>
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! s = struct ('O', 3, 'positions', reshape (p, 3, 1, 3), 'coefficients', [0.5; 0.5; 2]);
%! rayeval_slurm_submit (tempdir (), uint8 ([0 1 2 0]), s, [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1), 'reducer', @sum);
%!error <option 'reduce' must name a function file for the nodes; got the anonymous function>
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! s = struct ('O', 3, 'positions', reshape (p, 3, 1, 3), 'coefficients', [0.5; 0.5; 2]);
%! rayeval_slurm_submit (tempdir (), uint8 ([0 1 2 0]), s, [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1), 'reduce', @(L, C, e) e);
%!error <the reduction no_such_reduction_here is no function on this machine's path>
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! s = struct ('O', 3, 'positions', reshape (p, 3, 1, 3), 'coefficients', [0.5; 0.5; 2]);
%! rayeval_slurm_submit (tempdir (), uint8 ([0 1 2 0]), s, [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1), 'reduce', 'no_such_reduction_here');
%!error <rayeval: argument 6 \(selection\) must be int32; got double of size 1x1\.>
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! s = struct ('O', 3, 'positions', reshape (p, 3, 1, 3), 'coefficients', [0.5; 0.5; 2]);
%! rayeval_slurm_submit (tempdir (), uint8 ([0 1 2 0]), s, [0; 0; 0], [0; 2; 0], uint8 (0), 1);
%!error <shared folder /nonexistent/x does not exist> rayeval_slurm_submit ('/nonexistent/x')
