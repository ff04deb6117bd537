function opts = rayeval_slurm_options (given, who, base)
  % The sbatch settings of a submission: the fields of GIVEN over those of
  % BASE (an earlier submission's) over the defaults, each checked.
  opts = struct ('module', '', 'octave', 'octave-cli', 'name', 'rayeval', 'partition', '', ...
                 'time', '', 'sbatch', {{}}, 'timeout', 120);
  if (nargin >= 3)
    opts = base;
  end
  texts = {'module', 'octave', 'name', 'partition', 'time'};
  for k = 1:numel (texts)
    f = texts{k};
    if (isfield (given, f))
      if (~ ischar (given.(f)) || (~ isempty (given.(f)) && size (given.(f), 1) ~= 1))
        error ('%s: %s must be a text', who, f);
      end
      opts.(f) = given.(f);
    end
  end
  if (isempty (opts.octave) || isempty (opts.name))
    error ('%s: octave and name must not be empty', who);
  end
  if (~ isempty (opts.module))
    opts.module = make_absolute_filename (tilde_expand (opts.module));
    % A node puts the folder on its path (addpath), which cuts a name at
    % ':', Octave's path separator: every task would fail after sbatch.
    if (any (opts.module == ':'))
      error (['%s: module must be a folder whose name holds no '':'' (Octave''s path separator: ', ...
              'the nodes could not put it on their path, and every task would fail); got %s'], who, opts.module);
    end
    % The nodes see the folder under the same path as this machine: a
    % folder without the module would fail every part on its node.
    if (~ isfolder (opts.module))
      error ('%s: module folder %s does not exist', who, opts.module);
    end
    if (~ exist (fullfile (opts.module, 'rayeval.mex'), 'file'))
      error ('%s: module folder %s holds no rayeval.mex', who, opts.module);
    end
  end
  if (isfield (given, 'sbatch'))
    if (~ iscellstr (given.sbatch))
      error ('%s: sbatch must be a cell of texts, one option each', who);
    end
    opts.sbatch = given.sbatch(:)';
  end
  if (isfield (given, 'timeout'))
    t = given.timeout;
    if (~ isnumeric (t) || ~ isscalar (t) || ~ (t > 0))
      error ('%s: timeout must be a positive number of seconds', who);
    end
    opts.timeout = t;
  end
end
