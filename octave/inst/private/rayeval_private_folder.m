function folder = rayeval_private_folder(base, prefix, who)
  % A new folder in BASE, named PREFIX and random characters, that only
  % this user can enter; WHO names the caller in an error.  BASE may be
  % shared (TMPDIR, a cluster's shared folder), and mkdir also answers true
  % for a name that is there already, a link among them: the folder counts
  % only when it is a real folder (lstat: no link followed), owned by this
  % user, mode 0700 and empty.  Else another name is tried, 20 in all.
  old = umask(077);
  restore = onCleanup(@() umask(old));
  why = '';
  for attempt = 1:20
    folder = tempname(base, prefix);
    [~, err] = lstat(folder);
    if err == 0
      why = 'was there already';
      continue;
    end
    [made, msg] = mkdir(folder);
    if ~made
      why = msg;
      continue;
    end
    [st, err, msg] = lstat(folder);
    if err ~= 0
      why = msg;
    elseif ~S_ISDIR(st.mode)
      why = 'is a link or no folder';
    elseif st.uid ~= getuid()
      why = sprintf('belongs to user %d', st.uid);
    elseif bitand(st.mode, 511) ~= 448
      why = sprintf('has mode %o', bitand(st.mode, 511));
    elseif numel(readdir(folder)) > 2
      why = 'is not empty';
    else
      return;
    end
  end
  error('%s: cannot create a private folder in %s: the last name tried, %s, %s', who, base, folder, why);
end
