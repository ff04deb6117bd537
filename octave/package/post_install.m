function post_install (desc)
  % Octave reads the help of a compiled function from the .m file of the same
  % name in the module's own folder, so the help files (which also hold the
  % tests) move from the package folder to the folder of the modules.
  subdirs = dir (desc.archprefix);
  moved = false;
  for i = 1:numel (subdirs)
    target = fullfile (desc.archprefix, subdirs(i).name);
    if (subdirs(i).isdir && exist (fullfile (target, 'rayeval.mex'), 'file'))
      for name = {'rayeval.m', 'intersects.m', 'rayeval_check.m'}
        [ok, msg] = movefile (fullfile (desc.dir, name{1}), target);
        if (! ok)
          error ('rayeval: post_install: cannot move %s to %s: %s', name{1}, target, msg);
        end
      end
      moved = true;
    end
  end
  if (! moved)
    error ('rayeval: post_install: no built modules below %s', desc.archprefix);
  end
end
