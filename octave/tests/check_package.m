function check_package (tarball)
  ## Installs the package tarball into a throw-away package prefix (its own
  ## local and global lists, so nothing of the machine's Octave changes),
  ## loads it, and checks that the modules, their help and their tests work
  ## from the installed package.
  root = tempname ();
  mkdir (root);
  cleanup = onCleanup (@() remove_dir (root));
  pkg ("prefix", fullfile (root, "share"), fullfile (root, "arch"));
  pkg ("local_list", fullfile (root, "octave_packages_local"));
  pkg ("global_list", fullfile (root, "octave_packages_global"));
  pkg ("install", "-local", "-nodeps", tarball);

  info = pkg ("list");
  assert (numel (info), 1);
  assert (info{1}.name, "rayeval");
  [~, base] = fileparts (tarball);           # rayeval-<version>.tar
  assert (["rayeval-" info{1}.version ".tar"], base);
  assert (strncmp (info{1}.dir, root, numel (root)), "installed outside the prefix: %s", info{1}.dir);

  pkg ("load", "rayeval");
  for name = {"rayeval", "intersects", "rayeval_check"}
    assert (exist (name{1}) == 3, "%s is not the compiled module after pkg load", name{1});
    assert (strncmp (which (name{1}), root, numel (root)), "%s not from the package", name{1});
  endfor
  helpers = {"rayeval_scene", "rayeval_boxes", "rayeval_paths", "rayeval_los", "rayeval_rowmap", ...
             "rayeval_pdp", "rayeval_cfr"};
  for name = [helpers, {"build_modules", "rayeval_example", "rayeval_street_demo"}]
    assert (exist (name{1}) == 2, "%s missing from the package", name{1});
  endfor

  s.O = 3;
  s.positions = reshape ([1 0 0; 1 1 0; 0 1 0]', 3, 1, 3);
  s.coefficients = [0.5; 0.5; 2];
  [len, c] = rayeval (uint8 ([0 1 2 0; 0 1 2 3]), s, [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1));
  assert (len, [2 + sqrt(2); 4]);
  assert (real (c), [0.25; 0.5]);
  assert (intersects ([0 0 0], [2 0 0], [1 3], [-1 1], [-1 1]), true);
  assert (intersects ([0 2 0], [2 2 0], [1 3], [-1 1], [-1 1]), false);

  text = evalc ("help rayeval");
  assert (! isempty (strfind (text, "[lengths, coefficients] = rayeval(paths, scene, starts, ends, class, selection)")));
  for name = [{"rayeval", "intersects", "rayeval_check"}, helpers]
    [passed, total] = test (name{1}, "quiet", stdout);
    printf ("installed %s: %d of %d tests passed\n", name{1}, passed, total);
    assert (total > 0);
    assert (passed == total, "%d of %d tests failed", total - passed, total);
  endfor

  pkg ("unload", "rayeval");
  pkg ("uninstall", "-local", "rayeval");
  info = pkg ("list");
  assert (isempty (info));
  assert (exist ("rayeval"), 0);
endfunction
