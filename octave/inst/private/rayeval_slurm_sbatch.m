function job = rayeval_slurm_sbatch (job, parts, opts)
  % Writes the job script for the parts PARTS of JOB and submits it as one
  % sbatch --array job; records which Slurm job now owns each part in
  % job.mat.  OPTS: module, octave, name, partition, time, sbatch (cell of
  % extra sbatch options, one word each), timeout (seconds for sbatch).
  k = numel (job.submissions) + 1;
  script = fullfile (job.dir, sprintf ("run-%d.sh", k));
  q = @rayeval_sh_quote;
  text = {"#!/bin/bash", ...
          "# One part of a rayeval evaluation (written by rayeval_slurm_submit).", ...
          ["job_dir=" q(job.dir)], ["module_dir=" q(opts.module)], ["octave=" q(opts.octave)], ...
          "part=${SLURM_ARRAY_TASK_ID:?not run as a task of a job array}", ...
          "status=\"$job_dir/parts/part-$(printf %04d \"$part\").status\"", ...
          "umask 077", ...
          "echo \"rayeval part $part of job $SLURM_ARRAY_JOB_ID on $(hostname) at $(date)\"", ...
          "RAYEVAL_JOB_DIR=$job_dir RAYEVAL_MODULE_DIR=$module_dir \"$octave\" --no-gui --norc --quiet --no-window-system \\", ...
          "  --eval 'addpath(fullfile(getenv(\"RAYEVAL_JOB_DIR\"), \"lib\")); rayeval_slurm_task(getenv(\"RAYEVAL_JOB_DIR\"), str2double(getenv(\"SLURM_ARRAY_TASK_ID\")), getenv(\"RAYEVAL_MODULE_DIR\"), getenv(\"SLURM_ARRAY_JOB_ID\"))'", ...
          "rc=$?", ...
          "# The exit code, for the collector: the controller may have forgotten the task.", ...
          "printf '%d %s %s\\n' \"$rc\" \"$SLURM_ARRAY_JOB_ID\" \"$(hostname)\" > \"$status.tmp.$$\" && mv -f -- \"$status.tmp.$$\" \"$status\"", ...
          "exit $rc", ""};
  fid = fopen (script, "w");
  if (fid < 0)
    error ("rayeval_slurm_submit: cannot write %s", script);
  end
  fputs (fid, strjoin (text, "\n"));
  fclose (fid);
  array = strjoin (arrayfun (@(p) sprintf ("%d", p), parts, "UniformOutput", false), ",");
  argv = {"sbatch", "--parsable", ["--array=" array], ["--job-name=" opts.name], ...
          ["--chdir=" job.dir], "--output=logs/part-%a.job-%A.log", "--ntasks=1", "--cpus-per-task=1"};
  if (! isempty (opts.partition))
    argv{end+1} = ["--partition=" opts.partition];
  end
  if (! isempty (opts.time))
    argv{end+1} = ["--time=" opts.time];
  end
  argv = [argv, opts.sbatch(:)', {script}];
  [status, out] = rayeval_run (opts.timeout, argv);
  id = regexp (strtrim (out), '^(\d+)(;\S+)?$', "tokens", "once", "lineanchors");
  if (status != 0 || isempty (id))
    error ("rayeval_slurm_submit: sbatch failed (exit status %d): %s", status, strtrim (out));
  end
  id = id{1};
  job.submissions{k} = struct ("id", id, "parts", parts, "module", opts.module, "script", script);
  job.owner(parts) = {id};
  job.id = id;
  save_job (job);
end

function save_job (job)
  file = fullfile (job.dir, "job.mat");
  save ("-v7", [file ".tmp"], "job");
  [err, msg] = rename ([file ".tmp"], file);
  if (err != 0)
    error ("rayeval_slurm_submit: cannot write %s: %s", file, msg);
  end
end
