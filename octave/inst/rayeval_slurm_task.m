% RAYEVAL_SLURM_TASK  Evaluate one part of a submitted rayeval job (run on a node).
%
%   rayeval_slurm_task(jobDir, part, moduleDir, slurmJob)
%
%   The job script of RAYEVAL_SLURM_SUBMIT runs this in octave-cli for
%   every task of its array; users do not call it.  It takes the module
%   from MODULEDIR when that is not empty and from the installed package
%   "rayeval" otherwise, reads the job's input.mat, evaluates part PART of
%   the split and writes parts/part-NNNN.mat: first under a temporary name,
%   then renamed, so that a part file is never seen half written.  The file
%   holds the job's tag, the part number, its selection entries, the Slurm
%   job id SLURMJOB and both results, or for a job with a reduction its
%   output alone (reduced).  Any fault ends Octave with an error,
%   whose text goes to the task's log.
%
%   See also rayeval_slurm_submit, rayeval_slurm_collect.

function rayeval_slurm_task(jobDir, part, moduleDir, slurmJob)
  lib = fullfile(jobDir, 'lib');
  if ~isempty(moduleDir)
    if ~isfolder(moduleDir)
      error('rayeval_slurm_task: part %d: module folder %s does not exist', part, moduleDir);
    end
    addpath(moduleDir);
  else
    pkg('load', 'rayeval');
  end
  addpath(lib);   % this job's own split, whatever version the module has
  if exist('rayeval') ~= 3
    error('rayeval_slurm_task: part %d: no compiled rayeval module on the path', part);
  end
  input = load(fullfile(jobDir, 'input.mat'));
  request = input.request;
  parts = rayeval_split(request.nparts, request.args{:});
  if ~(part >= 1 && part <= numel(parts)) || ~isequal(parts(part).entries, request.entries(part, :))
    error('rayeval_slurm_task: part %d does not fit the %d parts of this job', part, numel(parts));
  end
  [lengths, coefficients] = rayeval(parts(part).args{:});
  tag = request.tag;
  entries = parts(part).entries;
  slurm_job = slurmJob;
  final = fullfile(jobDir, 'parts', sprintf('part-%04d.mat', part));
  temporary = sprintf('%s.%s.tmp', final, slurmJob);
  if isfield(request, 'reduce') && ~isempty(request.reduce)
    % Only the reduction goes back; its file came in the job's lib/.
    try
      reduced = feval(request.reduce, lengths, coefficients, entries(1):entries(2), request.extra{:});
    catch err
      error('rayeval_slurm_task: part %d (entries %d..%d): the reduction %s failed: %s', ...
            part, entries(1), entries(2), request.reduce, err.message);
    end
    lengths = []; coefficients = [];
    save('-v6', temporary, 'tag', 'part', 'entries', 'slurm_job', 'reduced');
  else
    save('-v6', temporary, 'tag', 'part', 'entries', 'slurm_job', 'lengths', 'coefficients');
  end
  [ok, msg] = rename(temporary, final);
  if ok ~= 0
    error('rayeval_slurm_task: part %d: cannot rename %s: %s', part, temporary, msg);
  end
end
