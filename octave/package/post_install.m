function post_install (desc)
  % Octave reads the help of a compiled function from the .m file of the same
  % name in the module's own folder, so the help files (which also hold the
  % tests) move from the package folder to the folder of the modules.
  subdirs = dir (desc.archprefix);
  moved = false;
  for i = 1:numel (subdirs)
    target = fullfile (desc.archprefix, subdirs(i).name);
    if (subdirs(i).isdir && exist (fullfile (target, 'rayeval.mex'), 'file'))
      for name = {'rayeval.m', 'intersects.m', 'rayeval_check.m', 'specular_search.m'}
        move_file (fullfile (desc.dir, name{1}), fullfile (target, name{1}));
      end
      moved = true;
    end
  end
  if (! moved)
    error ('rayeval: post_install: no built modules below %s', desc.archprefix);
  end
end

function move_file (source, target)
  % movefile hands both names to a shell, where $(...), backquotes and " in
  % a folder's name would run; rename does not, and where the two folders
  % lie on different file systems the bytes are copied by Octave itself.
  [err, msg] = rename (source, target);
  if (err == 0)
    return;
  end
  [in, why] = fopen (source, 'r');
  if (in < 0)
    error ('rayeval: post_install: cannot move %s to %s: %s (%s)', source, target, msg, why);
  end
  bytes = fread (in, Inf, '*uint8');
  fclose (in);
  [out, why] = fopen (target, 'w');
  if (out < 0)
    error ('rayeval: post_install: cannot move %s to %s: %s (%s)', source, target, msg, why);
  end
  count = fwrite (out, bytes, 'uint8');
  if (fclose (out) ~= 0 || count ~= numel (bytes))
    error ('rayeval: post_install: cannot write %s', target);
  end
  unlink (source);
end
