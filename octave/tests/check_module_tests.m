function check_module_tests (name, mexdir)
  ## Runs the %!test and %!error blocks of the help file NAME.m against the
  ## compiled module beside it; every block must pass.
  addpath (mexdir);
  assert (exist (name) == 3, "%s must resolve to the compiled module", name);
  [passed, total] = test (name, "quiet", stdout);
  printf ("%s: %d of %d tests passed\n", name, passed, total);
  assert (total > 0, "no tests found for %s", name);
  assert (passed == total, "test %s: %d of %d tests failed", name, total - passed, total);
endfunction
