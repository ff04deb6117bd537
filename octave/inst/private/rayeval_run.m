function [status, out] = rayeval_run (seconds, argv)
  % Runs the command ARGV (a cell row of words, each quoted for the shell)
  % for at most SECONDS seconds and returns its exit status and its output
  % (standard output and standard error).  A command that does not end in
  % time is stopped and gives status 124, so no call waits for ever on an
  % unreachable controller.
  seconds = max (1, ceil (seconds));
  words = cellfun (@rayeval_sh_quote, argv, 'UniformOutput', false);
  cmd = sprintf ('timeout -k 5 %d %s 2>&1', seconds, strjoin (words, ' '));
  [status, out] = system (cmd);
  if (status == 124)
    out = strtrim (sprintf ('%s did not answer within %d s %s', argv{1}, seconds, strtrim (out)));
  end
end
