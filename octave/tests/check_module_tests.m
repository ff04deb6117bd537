function check_module_tests (name, mexdir)
  ## Runs the %!test and %!error blocks of NAME.m in MEXDIR: the help file
  ## of a compiled module there, a builder shipped beside the modules, or a
  ## helper in its private/.  Every block must pass.
  addpath (mexdir);
  helper = fullfile (mexdir, "private", [name ".m"]);
  if (any (strcmp (name, {"rayeval", "intersects", "rayeval_check", "specular_search"})))
    assert (exist (name) == 3, "%s must resolve to the compiled module", name);
  elseif (exist (helper, "file") == 2)
    ## A helper of private/ is tested from within that folder, where it and
    ## the helpers it calls resolve, and the functions beside the modules
    ## (which its tests call) come from MEXDIR.
    back = pwd ();
    cleanup = onCleanup (@() cd (back));
    cd (fileparts (helper));
    assert (strcmp (which (name), helper), "%s must come from %s", name, helper);
  else
    assert (exist (name) == 2 && strncmp (which (name), mexdir, numel (mexdir)),
            "%s must come from %s", name, mexdir);
  endif
  [passed, total] = test (name, "quiet", stdout);
  printf ("%s: %d of %d tests passed\n", name, passed, total);
  assert (total > 0, "no tests found for %s", name);
  assert (passed == total, "test %s: %d of %d tests failed", name, total - passed, total);
endfunction
