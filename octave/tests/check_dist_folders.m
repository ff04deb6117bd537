function check_dist_folders (distdir, instdir)
  ## Every distribution folder says what it is for and what it holds: its
  ## README.txt lists exactly the files and folders there, the help files
  ## are those of octave/inst, and every "See also" of a help file there
  ## names only functions of the same folder (or the host's mex command).
  ## The folders of the 32-bit builds are checked when they were built.
  required = {"octave", "source"};
  optional = {"linux-i686", "windows-i686"};
  modules = struct ("linux_i686", {{"rayeval.mexglx", "intersects.mexglx", "specular_search.mexglx"}}, ...
                    "windows_i686", {{"rayeval.dll", "intersects.dll", "specular_search.dll"}}, ...
                    "octave", {{"rayeval.mex", "intersects.mex", "rayeval_check.mex", "specular_search.mex"}}, ...
                    "source", {{}});
  checked = {};
  for f = [required, optional]
    folder = fullfile (distdir, f{1});
    if (! exist (folder, "dir"))
      assert (! any (strcmp (f{1}, required)), "%s is missing", folder);
      continue;
    endif
    checked{end+1} = f{1};
    readme = fullfile (folder, "README.txt");
    assert (exist (readme, "file") == 2, "%s has no README.txt", folder);
    text = fileread (readme);
    assert (isempty (regexp (text, '@[A-Z_]+@', "once")), "%s: a value was not filled in", readme);

    ## the list under "Files" and what the folder holds
    listed = readme_files (text, readme);
    entries = dir (folder);
    held = {};
    for e = entries'
      if (any (strcmp (e.name, {".", ".."})))
        continue;
      endif
      held{end+1} = [e.name, repmat("/", 1, e.isdir)];
    endfor
    assert (isequal (sort (listed), sort (held)),
            "%s lists %s; the folder holds %s", readme, strjoin (sort (listed), " "), strjoin (sort (held), " "));
    for m = modules.(strrep (f{1}, "-", "_"))
      assert (any (strcmp (held, m{1})), "%s lacks %s", folder, m{1});
    endfor

    ## help files as in the tree, naming only what is here
    for e = entries'
      [~, base, ext] = fileparts (e.name);
      if (e.isdir || ! strcmp (ext, ".m"))
        continue;
      endif
      file = fullfile (folder, e.name);
      content = fileread (file);
      assert (strcmp (content, fileread (fullfile (instdir, e.name))), "%s differs from octave/inst", file);
      for name = see_also (content)
        here = exist (fullfile (folder, [lower(name{1}) ".m"]), "file") == 2;
        assert (here || strcmpi (name{1}, "mex"), "%s: See also %s, which %s does not hold", ...
                file, name{1}, folder);
      endfor
    endfor
  endfor
  printf ("distribution folders checked: %s\n", strjoin (checked, ", "));
endfunction

function names = readme_files (text, readme)
  ## The first word of every line of the block under the heading "Files".
  lines = strsplit (text, "\n", "CollapseDelimiters", false);
  at = find (strcmp (lines, "Files"), 1);
  assert (! isempty (at), "%s has no Files section", readme);
  names = {};
  for k = at + 1:numel (lines)
    if (isempty (strtrim (lines{k})))
      break;
    endif
    names{end+1} = strtok (strtrim (lines{k}));
  endfor
  assert (! isempty (names), "%s: the Files section is empty", readme);
endfunction

function names = see_also (content)
  ## The names after "See also" in the first comment block, up to the period
  ## that ends the list (which may run over several lines).
  names = {};
  at = strfind (content, "See also");
  if (isempty (at))
    return;
  endif
  rest = content(at(1) + numel ("See also"):end);
  stop = find (rest == ".", 1);
  assert (! isempty (stop), "a See also list does not end with a period");
  list = regexprep (rest(1:stop - 1), '[%\s]+', " ");
  names = strtrim (strsplit (list, ","));
  names(cellfun (@isempty, names)) = [];
endfunction
