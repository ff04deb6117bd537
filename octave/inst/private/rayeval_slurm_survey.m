function [state, info, cache] = rayeval_slurm_survey (job, cache, grace, query_seconds)
  % One look at every part of JOB.  STATE{p} is "done" (its part file is
  % checked and its results are in CACHE), "active" (pending, running, or not
  % yet known) or "failed"; INFO{p} says why.  A task's own status file is
  % the first witness (the controller forgets ended tasks, and may keep no
  % accounting); squeue tells which tasks still run; a task that has left
  % the queue for GRACE seconds without a status file is asked after with
  % scontrol and, when that has forgotten it, sacct.
  P = job.parts;
  if (isempty (cache))
    cache = struct ('L', {cell(1, P)}, 'C', {cell(1, P)}, 'done', {repmat({''}, 1, P)}, ...
                    'gone', NaN (1, P), 'controller', '');
  end
  state = repmat ({'active'}, 1, P);
  info = repmat ({''}, 1, P);
  open = false (1, P);
  for p = 1:P
    owner = job.owner{p};
    if (strcmp (cache.done{p}, owner))
      state{p} = 'done';
      continue;
    end
    [rc, writer, host] = read_status (job, p);
    if (~ isempty (rc) && strcmp (writer, owner))
      if (rc == 0)
        [ok, why, L, C] = check_part (job, p, owner);
        if (ok)
          state{p} = 'done';
          cache.done{p} = owner; cache.L{p} = L; cache.C{p} = C;
        else
          state{p} = 'failed'; info{p} = why;
        end
      else
        state{p} = 'failed';
        info{p} = sprintf ('exit code %d on %s', rc, host);
      end
    else
      open(p) = true;
    end
  end
  if (~ any (open))
    return;
  end
  [st, out] = rayeval_run (query_seconds, {'squeue', '--me', '-h', '-r', '-o', '%F|%K|%T'});
  if (st ~= 0)
    cache.controller = strtrim (out);
    for p = find (open)
      info{p} = 'unknown: the Slurm controller does not answer';
    end
    return;
  end
  cache.controller = '';
  queued = containers.Map ();
  for line = strsplit (strtrim (out), char (10))
    w = strsplit (strtrim (line{1}), '|');
    if (numel (w) == 3)
      queued([w{1} '_' w{2}]) = w{3};
    end
  end
  for p = find (open)
    task = sprintf ('%s_%d', job.owner{p}, p);
    if (isKey (queued, task))
      info{p} = queued(task);
      cache.gone(p) = NaN;
    elseif (isnan (cache.gone(p)) && grace > 0)
      cache.gone(p) = now_seconds ();
      info{p} = 'left the queue';
    elseif (isnan (cache.gone(p)) || now_seconds () - cache.gone(p) >= grace)
      state{p} = 'failed';
      info{p} = ended_state (task, query_seconds);
    else
      info{p} = 'left the queue';
    end
  end
end

function [rc, writer, host] = read_status (job, p)
  rc = []; writer = ''; host = '';
  file = fullfile (job.dir, 'parts', sprintf ('part-%04d.status', p));
  fid = fopen (file, 'r');
  if (fid < 0)
    return;
  end
  line = fgetl (fid);
  fclose (fid);
  w = strsplit (strtrim (char (line)), ' ');
  if (numel (w) >= 2 && ~ isempty (regexp (w{1}, '^\d+$', 'once')))
    rc = str2double (w{1});
    writer = w{2};
    if (numel (w) >= 3)
      host = w{3};
    end
  end
end

function [ok, why, L, C] = check_part (job, p, owner)
  ok = false; L = []; C = [];
  file = fullfile (job.dir, 'parts', sprintf ('part-%04d.mat', p));
  if (~ exist (file, 'file'))
    why = sprintf ('exit code 0 but no part file %s', file);
    return;
  end
  try
    s = load (file);
  catch err
    why = sprintf ('part file %s cannot be read (truncated or damaged): %s', file, err.message);
    return;
  end
  reduced = isfield (job, 'reduce') && ~ isempty (job.reduce);
  if (reduced)
    need = {'tag', 'part', 'entries', 'slurm_job', 'reduced'};
  else
    need = {'tag', 'part', 'entries', 'slurm_job', 'lengths', 'coefficients'};
  end
  if (~ all (isfield (s, need)))
    why = sprintf ('part file %s lacks some of the fields %s', file, strjoin (need, ', '));
  elseif (~ ischar (s.tag) || ~ strcmp (s.tag, job.tag))
    why = sprintf ('part file %s was written by another job (not tag %s)', file, job.tag);
  elseif (~ isequal (s.part, p) || ~ isequal (s.entries, job.entries(p, :)))
    why = sprintf ('part file %s holds part %s, entries %s', file, mat2str (s.part), mat2str (s.entries));
  elseif (~ strcmp (s.slurm_job, owner))
    why = sprintf ('part file %s was written by Slurm job %s, not by job %s', file, s.slurm_job, owner);
  elseif (reduced)
    ok = true; why = ''; L = s.reduced;
  elseif (~ isa (s.lengths, 'double') || ~ isa (s.coefficients, 'double') || ndims (s.lengths) ~= 2 ...
          || ~ isequal (size (s.lengths), size (s.coefficients)) ...
          || (job.parts > 1 && size (s.lengths, 2) ~= diff (job.entries(p, :)) + 1))
    why = sprintf ('part file %s holds results of %s for entries %d..%d', file, ...
                   mat2str (size (s.lengths)), job.entries(p, 1), job.entries(p, 2));
  else
    ok = true; why = ''; L = s.lengths; C = s.coefficients;
  end
end

function text = ended_state (task, seconds)
  [st, out] = rayeval_run (seconds, {'scontrol', '-o', 'show', 'job', task});
  s = regexp (out, 'JobState=(\S+)', 'tokens', 'once');
  e = regexp (out, 'ExitCode=(\S+)', 'tokens', 'once');
  % The node it ran on: with a node that was lost, that names the node.
  h = regexp (out, 'BatchHost=(\S+)', 'tokens', 'once');
  where = '';
  if (~ isempty (h) && ~ strcmp (h{1}, '(null)'))
    where = [' on ' h{1}];
  end
  if (st == 0 && ~ isempty (s))
    text = sprintf ('ended %s%s (exit code %s) without a status file', s{1}, where, char (e));
    return;
  end
  [st, out] = rayeval_run (seconds, {'sacct', '-n', '-P', '-X', '-j', task, '-o', 'State,ExitCode'});
  w = strsplit (strtrim (out), '|');
  if (st == 0 && numel (w) == 2)
    text = sprintf ('ended %s (exit code %s) without a status file', w{1}, w{2});
  else
    text = 'gone from the queue without a status file (cancelled before it started, or lost); the controller has no record of it';
  end
end

function t = now_seconds ()
  t = time ();
end
