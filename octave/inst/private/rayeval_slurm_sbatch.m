function job = rayeval_slurm_sbatch(job, parts, opts)
  % Writes the job script for the parts PARTS of JOB and submits it as one
  % sbatch --array job; records which Slurm job now owns each part in
  % job.mat.  OPTS: module, octave, name, partition, time, sbatch (cell of
  % extra sbatch options, one word each), timeout (seconds for sbatch).
  %
  % The tasks of an accepted job need its folder, so whatever can fail is
  % done before sbatch: the script, and the job record written in full
  % but for the new job id.  An error after sbatch has (or may have)
  % accepted the job has the identifier rayeval:slurm:submitted, and the
  % caller keeps the folder; a record that cannot be written then cancels
  % the job, so that no job runs that no record knows.
  k = numel(job.submissions) + 1;
  script = fullfile(job.dir, sprintf('run-%d.sh', k));
  write_script(script, job.dir, opts);
  record = job;
  record.submissions{k} = struct('id', '', 'parts', parts, 'module', opts.module, 'script', script);
  record.owner(parts) = {''};
  record.id = '';
  file = fullfile(job.dir, 'job.mat');
  write_record(record, [file '.tmp']);
  array = strjoin(arrayfun(@(p) sprintf('%d', p), parts, 'UniformOutput', false), ',');
  argv = {'sbatch', '--parsable', ['--array=' array], ['--job-name=' opts.name], ...
          ['--chdir=' job.dir], '--output=logs/part-%a.job-%A.log', '--ntasks=1', '--cpus-per-task=1'};
  if ~isempty(opts.partition)
    argv{end + 1} = ['--partition=' opts.partition];
  end
  if ~isempty(opts.time)
    argv{end + 1} = ['--time=' opts.time];
  end
  argv = [argv, opts.sbatch(:)', {script}];
  [status, out] = rayeval_run(opts.timeout, argv);
  id = regexp(strtrim(out), '^(\d+)(;\S+)?$', 'tokens', 'once', 'lineanchors');
  if status == 124
    error('rayeval:slurm:submitted', ['rayeval_slurm_submit: %s; it may have submitted the job all the same, ', ...
          'so its folder %s is kept: look with squeue --me, then scancel the job or remove the folder.'], ...
          strtrim(out), job.dir);
  elseif status ~= 0
    unlink([file '.tmp']);
    error('rayeval_slurm_submit: sbatch failed (exit status %d): %s', status, strtrim(out));
  elseif isempty(id)
    error('rayeval:slurm:submitted', ['rayeval_slurm_submit: sbatch ended well but gave no job id: %s; ', ...
          'the job folder %s is kept: look with squeue --me.'], strtrim(out), job.dir);
  end
  id = id{1};
  record.submissions{k}.id = id;
  record.owner(parts) = {id};
  record.id = id;
  try
    write_record(record, [file '.tmp']);
    [err, msg] = rename([file '.tmp'], file);
    if err ~= 0
      error('rayeval_slurm_submit: cannot write %s: %s', file, msg);
    end
  catch failure
    [st, said] = rayeval_run(opts.timeout, {'scancel', id});
    if st == 0
      what = sprintf('Slurm job %s was cancelled (scancel %s)', id, id);
    else
      what = sprintf('cancelling it failed too (scancel %s: %s): scancel it yourself', id, strtrim(said));
    end
    error('rayeval:slurm:submitted', ['rayeval_slurm_submit: sbatch accepted job %s, but its record ', ...
          'cannot be written (%s); %s.  The job folder %s is kept.'], id, failure.message, what, job.dir);
  end
  job = record;
end

function write_record(job, file)
  % Octave's own format: the MAT formats cannot hold a function handle,
  % and the 'join' rule may be one (it runs where the job is collected).
  try
    save('-binary', file, 'job');
  catch err
    error('rayeval_slurm_submit: cannot write the job record %s: %s', file, err.message);
  end
end

function write_script(script, dir, opts)
  q = @rayeval_sh_quote;
  text = {'#!/bin/bash', ...
          '# One part of a rayeval evaluation (written by rayeval_slurm_submit).', ...
          ['job_dir=' q(dir)], ['module_dir=' q(opts.module)], ['octave=' q(opts.octave)], ...
          'part=${SLURM_ARRAY_TASK_ID:?not run as a task of a job array}', ...
          'status="$job_dir/parts/part-$(printf %04d "$part").status"', ...
          'umask 077', ...
          'echo "rayeval part $part of job $SLURM_ARRAY_JOB_ID on $(hostname) at $(date)"', ...
          '# Octave''s output goes to the log and to a private copy, read below.', ...
          'out=$(mktemp "$job_dir/logs/.part-$part.XXXXXX") || exit 1', ...
          '# A cancelled task (scancel, a time limit) gets SIGTERM: the copy goes too.', ...
          'trap ''rm -f -- "$out"'' EXIT', ...
          'trap ''exit 143'' TERM INT HUP', ...
          '# --no-history: a node''s account may have no history folder yet; saving', ...
          '# the history at exit then fails with an error report after a good run.', ...
          'RAYEVAL_JOB_DIR=$job_dir RAYEVAL_MODULE_DIR=$module_dir "$octave" --no-gui --norc --quiet --no-window-system --no-history \', ...
          '  --eval ''addpath(fullfile(getenv("RAYEVAL_JOB_DIR"), "lib")); rayeval_slurm_task(getenv("RAYEVAL_JOB_DIR"), str2double(getenv("SLURM_ARRAY_TASK_ID")), getenv("RAYEVAL_MODULE_DIR"), getenv("SLURM_ARRAY_JOB_ID"))'' \', ...
          '  </dev/null 2>&1 | tee -- "$out"', ...
          'rc=${PIPESTATUS[0]}', ...
          '# Octave can report an error and still exit 0: the part has failed then.', ...
          'if [[ $rc -eq 0 ]] && grep -q ''^error: '' "$out"; then', ...
          '  echo "rayeval part $part: Octave reported an error (exit status 0); the part failed"', ...
          '  rc=1', ...
          'fi', ...
          'rm -f -- "$out"', ...
          '# The exit code, for the collector: the controller may have forgotten the task.', ...
          'printf ''%d %s %s\n'' "$rc" "$SLURM_ARRAY_JOB_ID" "$(hostname)" > "$status.tmp.$$" && mv -f -- "$status.tmp.$$" "$status"', ...
          'exit $rc', ''};
  [fid, msg] = fopen(script, 'w');
  if fid < 0
    error('rayeval_slurm_submit: cannot write %s: %s', script, msg);
  end
  fprintf(fid, '%s', strjoin(text, sprintf('\n')));
  if fclose(fid) ~= 0
    error('rayeval_slurm_submit: cannot write %s', script);
  end
end
