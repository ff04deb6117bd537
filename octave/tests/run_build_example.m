function [len, c, printed] = run_build_example (folder)
  ## Runs build_modules' help example line by line, exactly as its help
  ## writes it, in FOLDER as the current folder (where doc/usage.md says to
  ## run it), and hands back what the example's call gave and printed.  The
  ## current folder is restored afterwards.
  back = pwd ();
  restore = onCleanup (@() cd (back));
  cd (folder);
  assert (strcmp (which ("build_modules"), fullfile (pwd (), "build_modules.m")),
          "build_modules is not taken from %s", folder);
  ex_lines = help_example ("build_modules");
  assert (strcmp (ex_lines{1}, "build_modules"), "the example does not start with build_modules");
  printed = "";
  for ex_i = 1:numel (ex_lines)
    printed = [printed, evalc(ex_lines{ex_i})];
  endfor
  assert (exist ("len", "var") && exist ("c", "var"), "the example did not compute len and c");
  ## the call found the new modules, beside the help files
  for name = {"rayeval", "intersects"}
    assert (exist (name{1}) == 3, "%s is not a compiled module after the example", name{1});
    assert (strcmp (which (name{1}), fullfile (pwd (), [name{1} ".mex"])),
            "%s taken from %s, not from %s", name{1}, which (name{1}), pwd ());
  endfor
endfunction
