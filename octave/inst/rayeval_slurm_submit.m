% RAYEVAL_SLURM_SUBMIT  Submit one rayeval call as a Slurm job array, one task per part.
%
%   job = rayeval_slurm_submit(cluster, paths, scene, starts, ends, class, selection)
%   job = rayeval_slurm_submit(cluster, paths, scene, starts, ends, class, selection, obstacles)
%
%   The argument list after CLUSTER is that of RAYEVAL, and it is checked
%   here as RAYEVAL checks it (RAYEVAL_CHECK) before anything is written or
%   submitted: a bad list gives RAYEVAL's own error, and no job.  Any
%   argument after OBSTACLES is refused (RAYEVAL would not read it).  When
%   sbatch fails, the job folder is removed again and the error gives what
%   sbatch said.  The selection is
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
%                to you (mode 0700).  Required.
%     parts      number of parts, hence of array tasks (default 8).  Each
%                task reads the whole scene and path table, so choose parts
%                that run for minutes: a few per node you want to use.
%     module     folder holding the compiled module rayeval.mex for the
%                nodes, under the same path here (it is checked here);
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
%   Every file name and option reaches the shell as one quoted word; the
%   inputs reach the tasks through files, never on a command line.
%
%   Example
%     job = rayeval_slurm_submit(struct('folder', '~/scratch', 'parts', 16), paths, scene, starts, ends, class, sel, boxes);
%     [lengths, coefficients] = rayeval_slurm_collect(job);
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
  nparts = 8;
  if isfield(cluster, 'parts')
    nparts = cluster.parts;
  end
  % The whole list is checked here, as rayeval checks it, before anything
  % is written: a fault must not wait for a node to report it.
  varargin = rayeval_scaleout_arguments('rayeval_slurm_submit', 2, struct(), varargin);
  parts = rayeval_split(nparts, varargin{:});

  old = umask(077);   % everything of the job is the user's alone
  restore = onCleanup(@() umask(old));
  base = canonicalize_file_name(folder);
  dir = '';
  for attempt = 1:20
    candidate = tempname(base, 'rayeval-');
    if ~exist(candidate, 'file') && mkdir(candidate) && ~isempty(dir_is_new(candidate))
      dir = candidate;
      break;
    end
  end
  if isempty(dir)
    error('rayeval_slurm_submit: cannot create a job folder in %s', base);
  end
  [st, err, msg] = stat(dir);
  if err ~= 0 || bitand(st.mode, 63) ~= 0
    error('rayeval_slurm_submit: job folder %s is not private to you', dir);
  end
  for sub = {'lib', 'logs', 'parts'}
    mkdir(fullfile(dir, sub{1}));
  end
  here = fileparts(mfilename('fullpath'));
  for f = {'rayeval_split.m', 'rayeval_slurm_task.m'}
    [ok, msg] = copyfile(fullfile(here, f{1}), fullfile(dir, 'lib'));
    if ~ok
      error('rayeval_slurm_submit: cannot copy %s: %s', f{1}, msg);
    end
  end

  request.args = varargin;
  request.nparts = nparts;
  request.entries = vertcat(parts.entries);
  request.threeD = parts(1).threeD;
  request.tag = random_tag();
  file = fullfile(dir, 'input.mat');
  save('-v6', [file '.tmp'], 'request');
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
  try
    job = rayeval_slurm_sbatch(job, 1:numel(parts), opts);
  catch err
    % Nothing was submitted: a folder left behind could be neither
    % collected nor submitted again, and it holds the whole input.
    remove_job_folder(dir);
    rethrow(err);
  end
  job = rmfield(job, {'entries', 'threeD', 'owner', 'submissions', 'opts'});
end

function remove_job_folder(d)
  % Only what this call wrote: the fixed names below, nothing else.
  for sub = {'lib', 'logs', 'parts'}
    listing = dir(fullfile(d, sub{1}));
    for k = 1:numel(listing)
      if ~listing(k).isdir
        delete(fullfile(d, sub{1}, listing(k).name));
      end
    end
    rmdir(fullfile(d, sub{1}));
  end
  for f = [{'input.mat', 'input.mat.tmp', 'job.mat', 'job.mat.tmp'}, ...
           arrayfun(@(k) sprintf('run-%d.sh', k), 1:9, 'UniformOutput', false)]
    if exist(fullfile(d, f{1}), 'file')
      delete(fullfile(d, f{1}));
    end
  end
  [ok, msg] = rmdir(d);
  if ~ok
    warning('rayeval_slurm_submit: could not remove the job folder %s: %s', d, msg);
  end
end

function ok = dir_is_new(d)
  % mkdir also answers true for a folder that was there already; a new one
  % is empty.
  listing = dir(d);
  ok = [];
  if numel(listing) <= 2
    ok = d;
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
%!error <rayeval_slurm_submit: argument 8 must be the name of an option \(known: none\); got 'reduce'\.>
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! s = struct ('O', 3, 'positions', reshape (p, 3, 1, 3), 'coefficients', [0.5; 0.5; 2]);
%! rayeval_slurm_submit (tempdir (), uint8 ([0 1 2 0]), s, [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1), 'reduce', @sum);
%!error <rayeval: argument 6 \(selection\) must be int32; got double of size 1x1\.>
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! s = struct ('O', 3, 'positions', reshape (p, 3, 1, 3), 'coefficients', [0.5; 0.5; 2]);
%! rayeval_slurm_submit (tempdir (), uint8 ([0 1 2 0]), s, [0; 0; 0], [0; 2; 0], uint8 (0), 1);
%!error <shared folder /nonexistent/x does not exist> rayeval_slurm_submit ('/nonexistent/x')
