function q = rayeval_sh_quote (s)
  % One word for the POSIX shell, whatever S holds: S in single quotes, each
  % single quote in it written as '\''.  File names and options reach sbatch,
  % squeue and scontrol only this way.
  if (~ ischar (s) || (~ isempty (s) && size (s, 1) ~= 1))
    error ('rayeval: a command-line word must be a character row');
  end
  if (any (s == 0))
    error ('rayeval: a command-line word cannot hold a NUL character');
  end
  q = ['''' strrep(s, '''', '''\''''') ''''];
end
