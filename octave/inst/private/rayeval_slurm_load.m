function job = rayeval_slurm_load (job, who)
  % The job record in the job folder (a job struct or the folder itself):
  % it knows every resubmission, also those of other sessions.
  if (isstruct (job) && isfield (job, 'dir'))
    d = job.dir;
  elseif (ischar (job))
    d = job;
  else
    error ('%s: JOB must be the struct of rayeval_slurm_submit or its folder', who);
  end
  file = fullfile (d, 'job.mat');
  if (~ exist (file, 'file'))
    error ('%s: %s is not a rayeval job folder (no job.mat)', who, d);
  end
  s = load (file);
  job = s.job;
end
