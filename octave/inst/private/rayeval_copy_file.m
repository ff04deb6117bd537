function rayeval_copy_file(source, target, who)
  % Copies the file SOURCE to the file TARGET (both full names) with the
  % host's own file I/O; WHO names the caller in an error.  Octave's
  % copyfile and movefile hand both names to a shell inside double quotes,
  % where $(...), backquotes and a " of a name run as commands; here no
  % name reaches a shell.
  %
  % A new TARGET gets, as cp gives it, the permission bits of SOURCE under
  % the umask, so an executable stays one and a private file stays private
  % (in MATLAB, the mode of a new file: build_modules copies help text
  % there); an existing TARGET keeps its own.
  [in, msg] = fopen(source, 'r');
  if in < 0
    error('%s: cannot copy %s: %s', who, source, msg);
  end
  bytes = fread(in, Inf, '*uint8');
  fclose(in);
  new = exist(target, 'file') == 0;
  [out, msg] = fopen(target, 'w');
  if out < 0
    error('%s: cannot copy %s to %s: %s', who, source, target, msg);
  end
  count = fwrite(out, bytes, 'uint8');
  if fclose(out) ~= 0 || count ~= numel(bytes)
    error('%s: cannot copy %s to %s: %d of %d bytes written', who, source, target, count, numel(bytes));
  end
  if new && exist('OCTAVE_VERSION', 'builtin') ~= 0
    keep_mode(source, target, who);
  end
end

function keep_mode(source, target, who)
  % The copy was made with 0666 under the umask; chmod (as an argument
  % vector, no shell) only where the source's mode says otherwise.
  mask = umask(0);
  umask(mask);
  mask = base2dec(sprintf('%d', mask), 8);   % Octave gives the octal digits
  from = stat(source);
  to = stat(target);
  want = bitand(from.mode, 511);
  want = want - bitand(want, mask);
  if bitand(to.mode, 511) == want
    return;
  end
  [in, out, pid] = popen2('chmod', {sprintf('%o', want), '--', target});
  ok = false;
  if pid > 0
    fclose(in);
    fclose(out);
    [~, status] = waitpid(pid);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  end
  if ~ok
    error('%s: cannot give %s the mode %o of %s (chmod)', who, target, want, source);
  end
end
