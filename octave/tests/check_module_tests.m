function check_module_tests (name, mexdir)
  ## Runs the %!test and %!error blocks of NAME.m in MEXDIR: the help file
  ## of a compiled module there, or a builder shipped beside the modules.
  ## Every block must pass.
  addpath (mexdir);
  if (any (strcmp (name, {"rayeval", "intersects", "rayeval_check", "specular_search"})))
    assert (exist (name) == 3, "%s must resolve to the compiled module", name);
  else
    assert (exist (name) == 2 && strncmp (which (name), mexdir, numel (mexdir)),
            "%s must come from %s", name, mexdir);
  endif
  [passed, total] = test (name, "quiet", stdout);
  printf ("%s: %d of %d tests passed\n", name, passed, total);
  assert (total > 0, "no tests found for %s", name);
  assert (passed == total, "test %s: %d of %d tests failed", name, total - passed, total);
endfunction
