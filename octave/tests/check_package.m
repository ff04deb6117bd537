function check_package (tarball, instdir)
  ## Installs the package tarball into a throw-away package prefix (its own
  ## local and global lists, so nothing of the machine's Octave changes),
  ## describes it, loads it, and checks that the modules, their help, their
  ## tests and the demonstrations work from the installed package, and that
  ## its INDEX lists every public function: those of the installed package
  ## and those of INSTDIR (the source folder of the package's functions).
  root = tempname ();
  mkdir (root);
  cleanup = onCleanup (@() remove_dir (root));
  ## One folder for both, as a local install without a prefix has it: the
  ## compiled modules then lie below the package folder, where the install
  ## reads every function's help for its cache.
  pkg ("prefix", fullfile (root, "packages"), fullfile (root, "packages"));
  pkg ("local_list", fullfile (root, "octave_packages_local"));
  pkg ("global_list", fullfile (root, "octave_packages_global"));
  ## With its dependencies checked: the Depends line must name an Octave
  ## that this one satisfies.  It warns of nothing (a function whose help it
  ## cannot read, for one).
  lastwarn ("");
  text = evalc ('pkg ("install", "-local", tarball)');
  printf ("%s", text);
  assert (isempty (lastwarn ()) && isempty (strfind (text, "warning")), "pkg install warned: %s%s", ...
          text, lastwarn ());

  info = pkg ("list");
  assert (numel (info), 1);
  assert (info{1}.name, "rayeval");
  [~, base] = fileparts (tarball);           # rayeval-<version>.tar
  assert (["rayeval-" info{1}.version ".tar"], base);
  assert (strncmp (info{1}.dir, root, numel (root)), "installed outside the prefix: %s", info{1}.dir);

  ## pkg describe prints every field it reads; a DESCRIPTION without a
  ## Depends line makes it fail.
  octave_version = depends_on_octave (fullfile (info{1}.dir, "packinfo", "DESCRIPTION"));
  assert (compare_versions (OCTAVE_VERSION, octave_version, ">="),
          "the package wants Octave >= %s, this is %s", octave_version, OCTAVE_VERSION);
  text = evalc ("pkg describe -verbose rayeval");
  printf ("%s", text);
  expect_in (text, sprintf ("Package name:\n\trayeval\n"));
  expect_in (text, sprintf ("Version:\n\t%s\n", info{1}.version));
  expect_in (text, sprintf ("Depends on:\n\toctave >= %s\n", octave_version));
  expect_in (text, sprintf ("Status:\n\tNot loaded\n"));
  [desc, flag] = pkg ("describe", "-verbose", "rayeval");
  assert (flag, {"Not loaded"});
  provides = text(strfind (text, "Provides:"):end);
  assert (! isempty (provides), "pkg describe -verbose printed no 'Provides:'");
  indexed = {};
  for c = 1:numel (desc{1}.provides)
    category = desc{1}.provides{c};
    expect_in (provides, sprintf ("\n%s\n\t", category.category));
    for f = category.functions
      expect_in (provides, sprintf ("\t%s\n", f{1}));
    endfor
    indexed = [indexed, category.functions];
  endfor
  assert (numel (unique (indexed)) == numel (indexed), "a function is listed twice in INDEX");

  ## Every public function is in INDEX: the .m files of the source folder
  ## (private/ holds the helpers) and what the installed package holds, the
  ## .m files and, in the architecture folder, the compiled modules with
  ## their help files.
  public = m_functions (instdir);
  assert (numel (public) >= 2, "no functions in %s", instdir);
  installed = m_functions (info{1}.dir);
  archdirs = dir (info{1}.archprefix);
  for a = 1:numel (archdirs)
    if (archdirs(a).isdir && ! any (strcmp (archdirs(a).name, {".", "..", "private"})))
      d = fullfile (info{1}.archprefix, archdirs(a).name);
      installed = [installed, m_functions(d), file_names(d, "*.mex")];
    endif
  endfor
  installed = unique (installed);
  assert (all (ismember (public, installed)), "not installed: %s", strjoin (setdiff (public, installed), ", "));
  missing = setdiff (installed, indexed);
  assert (isempty (missing), "public functions missing from INDEX: %s", strjoin (missing, ", "));

  pkg ("load", "rayeval");
  [~, flag] = pkg ("describe", "rayeval");
  assert (flag, {"Loaded"});
  for name = indexed
    assert (any (exist (name{1}) == [2 3]), "%s is in INDEX but not a function of the package", name{1});
    assert (strncmp (which (name{1}), root, numel (root)), "%s not from the package", name{1});
  endfor
  for name = {"rayeval", "intersects", "rayeval_check", "specular_search"}
    assert (exist (name{1}) == 3, "%s is not the compiled module after pkg load", name{1});
  endfor
  helpers = {"rayeval_scene", "rayeval_boxes", "rayeval_paths", "rayeval_los", "rayeval_rowmap", ...
             "rayeval_pdp", "rayeval_cfr", "rayeval_angles", "rayeval_doppler", "rayeval_spread", ...
             "rayeval_specular", "rayeval_gain", "rayeval_trace", "rayeval_blockers", "rayeval_inspect", ...
             "rayeval_plot", "rayeval_antenna", "rayeval_channel"};
  for name = [helpers, {"build_modules", "rayeval_example", "rayeval_street_demo", "rayeval_coverage_demo"}]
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
  ## Every function of INDEX has its help in the installed package, compiled
  ## modules too (their help files lie beside them), starting with its name.
  for name = indexed
    [text, format] = get_help_text (name{1});
    assert (! strcmp (format, "Not documented") && ! isempty (strtrim (text)), ...
            "help %s: not documented in the installed package", name{1});
    text = evalc (sprintf ("help %s", name{1}));
    expect_in (text, [upper(name{1}) "  "]);
  endfor
  for name = [{"rayeval", "intersects", "rayeval_check", "specular_search"}, helpers]
    [passed, total] = test (name{1}, "quiet", stdout);
    printf ("installed %s: %d of %d tests passed\n", name{1}, passed, total);
    assert (total > 0);
    assert (passed == total, "%d of %d tests failed", total - passed, total);
  endfor

  check_demos (root);

  pkg ("unload", "rayeval");
  pkg ("uninstall", "-local", "rayeval");
  info = pkg ("list");
  assert (isempty (info));
  assert (exist ("rayeval"), 0);
endfunction

function check_demos (root)
  ## demo NAME runs the %!demo blocks of NAME's file; it reports a block that
  ## fails in its output, not as an error.  The figures stay hidden.
  if (any (strcmp (available_graphics_toolkits (), "gnuplot")))
    warning ("off", "Octave:gnuplot-graphics");
    graphics_toolkit ("gnuplot");
  endif
  set (0, "defaultfigurevisible", "off");
  old_tmpdir = getenv ("TMPDIR");
  restore = onCleanup (@() setenv ("TMPDIR", old_tmpdir));

  ## rayeval is a compiled module: its demonstration is in the help file
  ## beside it, which demo must find in the installed package.
  help_file = file_in_loadpath ("rayeval.m");
  assert (strncmp (help_file, root, numel (root)), "rayeval.m not from the package: %s", help_file);
  [~, idx] = test ("rayeval", "grabdemo");
  blocks = max (numel (idx) - 1, 0);
  assert (blocks == 1, "%d demo blocks in %s", blocks, help_file);
  close ("all");
  text = evalc ("demo rayeval");
  printf ("%s", text);
  expect_in (text, "rayeval example 1:");
  assert (isempty (strfind (text, "failed")), "demo rayeval failed");
  ## it prints both evaluations: the open length of path 1-2 and the length
  ## walked up to the box, two unit segments
  expect_in (text, sprintf ("%.4f", 2 + sqrt (2)));
  expect_in (text, sprintf ("%.4f", 2));
  figures = get (0, "children");
  assert (numel (figures), 1);
  lines = findobj (figures, "type", "line");
  assert (numel (lines) >= 2, "demo rayeval drew %d lines", numel (lines));
  close ("all");

  ## The street example writes its pictures into a new folder below tempdir
  ## and shows each of them.
  demo_tmp = fullfile (root, "demo_tmp");
  mkdir (demo_tmp);
  setenv ("TMPDIR", demo_tmp);
  text = evalc ("demo rayeval_street_demo");
  printf ("%s", text);
  expect_in (text, "rayeval_street_demo example 1:");
  assert (isempty (strfind (text, "failed")), "demo rayeval_street_demo failed");
  made = dir (demo_tmp);
  made = made(! ismember ({made.name}, {".", ".."}));
  assert (numel (made) == 1, "demo rayeval_street_demo made %d folders in tempdir", numel (made));
  pictures = file_names (fullfile (demo_tmp, made(1).name), "*.png");
  assert (numel (pictures) >= 1, "no pictures written");
  figures = get (0, "children");
  shown = arrayfun (@(f) get (get (get (f, "currentaxes"), "title"), "string"), figures, ...
                    "uniformoutput", false);
  assert (sort (shown(:)'), sort (strcat (pictures, ".png")));
  close ("all");
endfunction

function version = depends_on_octave (description)
  ## The Octave version of the Depends line of a DESCRIPTION file.
  text = fileread (description);
  tok = regexp (text, '(?m)^Depends:\s*octave\s*\(>=\s*([0-9.]+)\)', "tokens", "once");
  assert (! isempty (tok), "%s has no line 'Depends: octave (>= VERSION)'", description);
  version = tok{1};
endfunction

function names = m_functions (d)
  names = file_names (d, "*.m");
endfunction

function names = file_names (d, pattern)
  ## The names of the files in D that match PATTERN, without the extension.
  entries = dir (fullfile (d, pattern));
  names = cell (1, 0);
  for e = entries(:)'
    if (! e.isdir)
      [~, names{end + 1}] = fileparts (e.name);
    endif
  endfor
endfunction

function expect_in (text, part)
  assert (! isempty (strfind (text, part)), "expected '%s' in:\n%s", part, text);
endfunction
