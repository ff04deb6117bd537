% RAYEVAL_SLURM_COLLECT  Wait for a submitted rayeval job and join its parts.
%
%   [lengths, coefficients] = rayeval_slurm_collect(job)
%   [lengths, coefficients] = rayeval_slurm_collect(job, 'timeout', seconds, ...)
%   reduced = rayeval_slurm_collect(job, ...)      (a job with 'reduce')
%
%   JOB is the struct of RAYEVAL_SLURM_SUBMIT (or RAYEVAL_SLURM_RESUBMIT),
%   or its folder.  COLLECT waits until every task of the job has ended,
%   printing how many parts of all are done, checks every part file (it
%   exists and can be read, it was written by this job and by the Slurm job
%   that ran the part last, its part number, selection entries and sizes
%   fit) and joins the parts with RAYEVAL_MERGE into exactly what the one
%   rayeval call gives.  For a job submitted with 'reduce', every part file
%   holds the reduction of its part, and the result is those outputs joined
%   by the job's 'join' rule (RAYEVAL_PARALLEL says how).
%
%   A part that failed (its task ended with an exit code other than 0, was
%   cancelled, ran out of time or memory, or left no part file that passes
%   the checks) makes an error that names every failed part, its Slurm
%   task, its exit state and the end of its log; RAYEVAL_SLURM_RESUBMIT
%   runs those parts again.  COLLECT never returns a partial result.
%
%   Options (name, value pairs)
%     timeout   seconds to wait at most (default Inf); when they pass, an
%               error says how many parts are done and, when the Slurm
%               controller does not answer, what it said
%     poll      seconds between looks (default 5)
%     grace     seconds a task may be gone from the queue before its
%               missing status file counts as a failure (default 15; a
%               shared file system may show new files late)
%     progress  false: print nothing while waiting (default true)
%
%   Without accounting storage the controller forgets ended tasks; every
%   task therefore writes its exit code to a status file beside its part,
%   and COLLECT asks the controller (squeue, scontrol, then sacct) only
%   about tasks without one.
%
%   See also rayeval_slurm_submit, rayeval_slurm_resubmit, rayeval_merge.

function [lengths, coefficients] = rayeval_slurm_collect(job, varargin)
  who = 'rayeval_slurm_collect';
  job = rayeval_slurm_load(job, who);
  o = struct('timeout', Inf, 'poll', 5, 'grace', 15, 'progress', true);
  if mod(numel(varargin), 2) ~= 0
    error('%s: options come in name, value pairs', who);
  end
  for k = 1:2:numel(varargin)
    name = varargin{k};
    if ~ischar(name) || ~isfield(o, lower(name))
      error('%s: unknown option %s', who, strtrim(disp(name)));
    end
    name = lower(name);
    o.(name) = varargin{k + 1};
  end
  if ~isnumeric(o.timeout) || ~isscalar(o.timeout) || ~(o.timeout > 0)
    error('%s: timeout must be a positive number of seconds', who);
  end
  start = time();
  cache = [];
  shown = -1;
  while true
    left = o.timeout - (time() - start);
    [state, info, cache] = rayeval_slurm_survey(job, cache, o.grace, min(30, max(1, left)));
    done = sum(strcmp(state, 'done'));
    failed = sum(strcmp(state, 'failed'));
    if o.progress && done + 1000 * failed ~= shown
      fprintf('%s: job %s: %d of %d parts done%s\n', who, job.id, done, job.parts, ...
              ifelse(failed > 0, sprintf(', %d failed', failed), ''));
      fflush(stdout);
      shown = done + 1000 * failed;
    end
    if ~any(strcmp(state, 'active'))
      break;
    end
    left = o.timeout - (time() - start);
    if left <= 0
      waiting = find(strcmp(state, 'active'));
      if ~isempty(cache.controller)
        why = sprintf('the Slurm controller does not answer: %s', cache.controller);
      else
        why = sprintf('still waiting for part %s (%s)', num2str(waiting(1)), info{waiting(1)});
      end
      error(['%s: job %s: gave up after %g s with %d of %d parts done; %s. ', ...
             'Nothing is returned: collect again later.'], who, job.id, o.timeout, done, job.parts, why);
    end
    pause(min(o.poll, left));
  end
  if failed > 0
    lines = {};
    for p = find(strcmp(state, 'failed'))
      log = fullfile(job.dir, 'logs', sprintf('part-%d.job-%s.log', p, job.owner{p}));
      lines{end + 1} = sprintf('part %d (Slurm task %s_%d): %s; log %s ends:\n%s', ...
                               p, job.owner{p}, p, info{p}, log, log_tail(log, 8));
    end
    error('%s: job %s: %d of %d parts failed; nothing is returned (rayeval_slurm_resubmit runs them again).\n%s', ...
          who, job.id, failed, job.parts, strjoin(lines, '\n'));
  end
  if isfield(job, 'reduce') && ~isempty(job.reduce)
    if nargout > 1
      error('%s: job %s was submitted with a reduction: there is one result, the joined reduction.', who, job.id);
    end
    lengths = rayeval_scaleout_join(who, job.join, cache.L, repmat({''}, 1, job.parts), job.entries);
    return;
  end
  parts = struct('index', num2cell(1:job.parts), 'entries', num2cell(job.entries, 2)', ...
                 'threeD', job.threeD, 'args', {{}});
  [lengths, coefficients] = rayeval_merge(parts, cache.L, cache.C);
end

function text = log_tail(file, n)
  fid = fopen(file, 'r');
  if fid < 0
    text = '    (no log file)';
    return;
  end
  lines = {};
  while true
    l = fgetl(fid);
    if ~ischar(l)
      break;
    end
    lines{end + 1} = l;
  end
  fclose(fid);
  lines = lines(max(1, end - n + 1):end);
  text = strjoin(strcat({'    '}, lines), '\n');
end

function v = ifelse(c, a, b)
  if c
    v = a;
  else
    v = b;
  end
end

%!error <is not a rayeval job folder> rayeval_slurm_collect (tempdir ())
%!error <JOB must be the struct> rayeval_slurm_collect (42)
