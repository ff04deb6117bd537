% RAYEVAL_SLURM_RESUBMIT  Run the failed parts of a rayeval Slurm job again.
%
%   job = rayeval_slurm_resubmit(job)
%   job = rayeval_slurm_resubmit(job, changes)
%   job = rayeval_slurm_resubmit(job, changes, parts)
%
%   Submits one new sbatch --array job for the parts of JOB that failed
%   (those RAYEVAL_SLURM_COLLECT named), or for the parts PARTS, with the
%   same inputs and settings; the struct CHANGES may change the fields
%   module, octave, name, partition, time, sbatch and timeout of
%   RAYEVAL_SLURM_SUBMIT (for example a module folder that exists, or a
%   longer time limit).  Parts that are done keep their results; a part
%   that is still pending or running is not submitted twice.  Collect the
%   returned JOB (or the folder) as before.
%
%   See also rayeval_slurm_submit, rayeval_slurm_collect.

function job = rayeval_slurm_resubmit(job, changes, parts)
  who = 'rayeval_slurm_resubmit';
  job = rayeval_slurm_load(job, who);
  if nargin < 2 || isempty(changes)
    changes = struct();
  end
  if ~isstruct(changes)
    error('%s: CHANGES must be a struct of submission settings', who);
  end
  opts = rayeval_slurm_options(changes, who, job.opts);
  [state, info] = rayeval_slurm_survey(job, [], 0, 30);
  if nargin < 3
    parts = find(strcmp(state, 'failed'));
    if isempty(parts)
      if any(strcmp(state, 'active'))
        active = find(strcmp(state, 'active'));
        error('%s: job %s: no part has failed yet; %s pending or running', ...
              who, job.id, rayeval_slurm_parts_text(active, {'is', 'are'}));
      end
      fprintf('%s: job %s: every part is done; nothing to submit\n', who, job.id);
      job = public(job);
      return;
    end
  end
  parts = unique(parts(:)');
  if isempty(parts) || any(parts < 1 | parts > job.parts | parts ~= fix(parts))
    error('%s: PARTS must be part numbers in 1..%d', who, job.parts);
  end
  busy = parts(strcmp(state(parts), 'active') & ~strncmp(info(parts), 'left', 4));
  if ~isempty(busy)
    error('%s: job %s: part %d is still %s; scancel it first', who, job.id, busy(1), info{busy(1)});
  end
  % A part file or status of the earlier attempt must not pass for the new
  % one.  unlink, not delete: delete reads a name as a glob pattern.
  for p = parts
    for ext = {'mat', 'status'}
      f = fullfile(job.dir, 'parts', sprintf('part-%04d.%s', p, ext{1}));
      if exist(f, 'file')
        unlink(f);
      end
    end
  end
  job.opts = opts;
  job = rayeval_slurm_sbatch(job, parts, opts);
  fprintf('%s: %s again as Slurm job %s\n', who, rayeval_slurm_parts_text(parts, {'runs', 'run'}), job.id);
  job = public(job);
end

function j = public(job)
  j = struct('dir', job.dir, 'id', job.id, 'parts', job.parts, 'tag', job.tag);
end

%!error <JOB must be the struct> rayeval_slurm_resubmit (42)
