function check_matlab_syntax (instdir, distdir)
  ## Every .m file that ships to MATLAB uses only syntax that MATLAB reads
  ## too: MATLAB parses a whole file before it runs any function in it, so
  ## one Octave-only line makes every function of the file unusable there,
  ## and no MATLAB is here to find it.  The files are those of INSTDIR
  ## (octave/inst, which every folder for MATLAB is filled from) and of the
  ## folders for MATLAB below DISTDIR (source always, the 32-bit folders
  ## where they were built), private/ included: a new file is checked as
  ## soon as it is there.  Lines that start with %! are left out: MATLAB
  ## reads them as comments, and Octave runs them as tests.
  ##
  ## The scanner is checked first on a table of lines, Octave-only ones and
  ## lines it must let pass (~=, transposes, text inside single quotes,
  ## comments).
  check_scanner ();

  folders = {instdir, fullfile(distdir, "source")};
  for f = {"linux-i686", "windows-i686"}
    if (exist (fullfile (distdir, f{1}), "dir"))
      folders{end+1} = fullfile (distdir, f{1});
    endif
  endfor
  report = {};
  count = 0;
  for d = folders
    assert (exist (d{1}, "dir") == 7, "%s is missing", d{1});
    files = m_files (d{1});
    assert (! isempty (files), "no .m files in %s", d{1});
    count += numel (files);
    for k = 1:numel (files)
      found = octave_only_syntax (fileread (files{k}));
      for j = 1:rows (found)
        report{end+1} = sprintf ("%s:%d: %s: %s", files{k}, found{j, :});
      endfor
    endfor
  endfor
  assert (isempty (report), "%d lines hold syntax that MATLAB does not read:\n%s", numel (report), ...
          strjoin (report, "\n"));
  printf ("%d .m files in %s: only syntax that MATLAB reads too\n", count, strjoin (folders, ", "));
endfunction

function files = m_files (folder)
  ## The .m files in FOLDER and below it.
  files = {};
  entries = dir (folder);
  for e = entries'
    if (any (strcmp (e.name, {".", ".."})))
      continue;
    endif
    path = fullfile (folder, e.name);
    if (e.isdir)
      files = [files, m_files(path)];
    elseif (numel (e.name) > 2 && strcmp (e.name(end-1:end), ".m"))
      files{end+1} = path;
    endif
  endfor
endfunction

function found = octave_only_syntax (text)
  ## One row {line number, what, the line} per Octave-only construct in the
  ## code of TEXT (a file's content), outside comments, outside strings in
  ## single quotes and outside the lines that start with %!.
  lines = regexprep (strsplit (text, "\n", "CollapseDelimiters", false), '\r$', '');
  found = cell (0, 3);
  keywords = {"endfunction", "endif", "endfor", "endwhile", "endswitch", "endparfor", "end_try_catch", ...
              "end_unwind_protect", "unwind_protect", "unwind_protect_cleanup"};
  printers = {"printf", "puts", "fputs", "fdisp"};
  inBlock = false;
  for n = 1:numel (lines)
    s = lines{n};
    if (strncmp (s, "%!", 2))
      continue;
    endif
    ## %{ and %} alone on their lines open and close a block comment
    if (inBlock)
      inBlock = ! strcmp (strtrim (s), "%}");
      continue;
    elseif (strcmp (strtrim (s), "%{"))
      inBlock = true;
      continue;
    endif
    what = {};
    i = 1;
    L = numel (s);
    while (i <= L)
      c = s(i);
      nxt = "";
      if (i < L)
        nxt = s(i + 1);
      endif
      if (c == "%" || (c == "." && i + 2 <= L && strcmp (s(i:i+2), "...")))
        break;                                 # a comment, or one after a continuation
      elseif (c == "#")
        what{end+1} = "# comment";
        break;
      elseif (c == "'" && ! is_transpose (s, i))
        i = string_end (s, i, "'");
      elseif (c == '"')
        what{end+1} = "double-quoted string";
        i = string_end (s, i, '"');
      elseif (c == "!")
        if (strcmp (nxt, "="))
          what{end+1} = "!=";
          i += 1;
        else
          what{end+1} = "!";
        endif
      elseif (any (c == "+-*/^|&") && strcmp (nxt, "=") && ! (i + 2 <= L && s(i + 2) == "="))
        what{end+1} = [c "="];
        i += 1;
      elseif (any (c == "+-") && strcmp (nxt, c) && is_step (s, i))
        what{end+1} = [c c];
        i += 1;
      elseif (c == "*" && strcmp (nxt, "*"))
        what{end+1} = "** (power)";
        i += 1;
      elseif (c == "(" && i > 1 && any (s(i - 1) == ")]"))
        what{end+1} = "indexing of an indexing or call result";
      elseif (isletter (c))
        j = i;
        while (j < L && (isalnum (s(j + 1)) || s(j + 1) == "_"))
          j += 1;
        endwhile
        word = s(i:j);
        field = i > 1 && s(i - 1) == ".";
        if (! field && any (strcmp (word, keywords)))
          what{end+1} = word;
        elseif (! field && any (strcmp (word, printers)))
          what{end+1} = [word " (use fprintf or disp)"];
        endif
        i = j;
      endif
      i += 1;
    endwhile
    for w = what
      found(end+1, :) = {n, w{1}, strtrim(s)};
    endfor
  endfor
endfunction

function yes = is_transpose (s, i)
  ## A quote at I right after a name, a number, a closing bracket, a dot or
  ## another transpose is a transpose; anywhere else it opens a string.
  yes = i > 1 && (isalnum (s(i - 1)) || any (s(i - 1) == "_)]}.'"));
endfunction

function i = string_end (s, i, q)
  ## The index of the quote Q that closes the string opened at I (a doubled
  ## quote stands for one; in double quotes a backslash escapes the next
  ## character), or the end of the line.
  L = numel (s);
  i += 1;
  while (i <= L)
    if (q == '"' && s(i) == "\\")
      i += 2;
    elseif (s(i) == q && i < L && s(i + 1) == q)
      i += 2;
    elseif (s(i) == q)
      return;
    else
      i += 1;
    endif
  endwhile
endfunction

function yes = is_step (s, i)
  ## ++ or -- at I as an increment: after a name or bracket at the end of a
  ## statement (x++;), or at its start before a name (++x).
  before = strtrim (s(1:i - 1));
  after = strtrim (s(i + 2:end));
  postfix = ! isempty (before) && (isalnum (before(end)) || any (before(end) == "_)]}")) ...
            && (isempty (after) || any (after(1) == ";,)"));
  prefix = (isempty (before) || any (before(end) == ";,(")) ...
           && ! isempty (after) && (isletter (after(1)) || after(1) == "_");
  yes = postfix || prefix;
endfunction

function check_scanner ()
  ## Each line and what the scanner must find in it ({} for nothing).
  cases = {
    "x = 1;  # note",                          {"# comment"}
    "## a heading between the tests",          {"# comment"}
    "#{",                                      {"# comment"}
    "if a != b",                               {"!="}
    "if !ok, x = 1; end",                      {"!"}
    "endif",                                   {"endif"}
    "  endfunction",                           {"endfunction"}
    "end_try_catch",                           {"end_try_catch"}
    "unwind_protect",                          {"unwind_protect"}
    "unwind_protect_cleanup",                  {"unwind_protect_cleanup"}
    "end_unwind_protect",                      {"end_unwind_protect"}
    "endfor; endwhile; endswitch",             {"endfor", "endwhile", "endswitch"}
    "x += 1;",                                 {"+="}
    "x(2) -= y';",                             {"-="}
    "x *= 2; y /= 3; z ^= 2;",                 {"*=", "/=", "^="}
    "k++;",                                    {"++"}
    "--k",                                     {"--"}
    "printf ('%d\\n', 1);",                    {"printf (use fprintf or disp)"}
    "puts (s); fputs (stdout, s); fdisp (stdout, x);", {"puts (use fprintf or disp)", ...
                                                "fputs (use fprintf or disp)", "fdisp (use fprintf or disp)"}
    's = "a\"b";  t = 1;',                     {"double-quoted string"}
    "y = x(2:end)(1);",                        {"indexing of an indexing or call result"}
    "y = x ** 2;",                             {"** (power)"}
    "if ~ok && a ~= b, x = ~x; end",           {}
    "s = 'a # b != c \"d\" endif += printf';", {}
    "s = 'it''s';  t = x';  u = x.' + y'';",   {}
    "z = [a' b' 'c'];  w = {x', 'y'};",        {}
    "x = 1;  % endif, # and ! in a comment",   {}
    "fprintf ('%d\\n', 1);  sprintf ('%s', s);", {}
    "x = a + ...  # after a continuation",     {}
    "v = c{1}(2) - -1;  w = [1 -2];  t = x <= -1 || x == -1;", {}
    "s.endif = 1;  x(end)' + 1",               {}
    "%!test",                                  {}
    "%! x += 1;  # Octave is fine in a test",  {}
  };
  for k = 1:rows (cases)
    found = octave_only_syntax (cases{k, 1});
    assert (isequal (reshape (found(:, 2), 1, []), reshape (cases{k, 2}, 1, [])), "the scanner found {%s} in '%s', not {%s}", ...
            strjoin (found(:, 2)', ", "), cases{k, 1}, strjoin (cases{k, 2}, ", "));
  endfor
  ## a block comment, the numbers of the lines found, several at once
  text = sprintf ("%%{\n x += 1  # inside a block comment\n%%}\nx = 1;\n## two\ny = x != 1;");
  found = octave_only_syntax (text);
  assert (isequal (found(:, 1:2), {5, "# comment"; 6, "!="}));
endfunction
