function check_readme_quick_start (readme, srcdir, mexdir, instdir)
  ## The README's quick start runs as a user pastes it, from the top folder
  ## of the tree, and prints exactly what the README says it prints.
  ##
  ## The code is the first ```octave block of the section "## Quick start",
  ## the expected output the ```text block after it, within the same
  ## section; every further ```octave block there runs after it, and its
  ## output is the ```text block after that one.  The code's first line puts the octave build's module folder
  ## and octave/inst on the path, below the current folder.  When that
  ## folder is this build's (the octave preset's place), the code runs as
  ## written; a build made elsewhere (cmake -B) runs it with its own folder
  ## in that line.
  lines = strsplit (fileread (readme), "\n", "CollapseDelimiters", false);
  lines = regexprep (lines, '\r$', '');
  head = find (strcmp (lines, "## Quick start"), 1);
  assert (! isempty (head), "%s: no section \"## Quick start\"", readme);
  next = find (strncmp (lines(head + 1:end), "## ", 3), 1);
  if (isempty (next))
    last = numel (lines);
  else
    last = head + next - 1;
  endif
  [code, after] = fenced_block (lines, head, last, "```octave", readme);
  [expected, after] = fenced_block (lines, after, last, "```text", readme);
  ## Further code blocks of the section, each with its output after it, run
  ## on in the same session: their output follows the first block's.
  while (any (strcmp (lines(after + 1:last), "```octave")))
    [more, after] = fenced_block (lines, after, last, "```octave", readme);
    [shown, after] = fenced_block (lines, after, last, "```text", readme);
    code = [code, more];
    expected = [trimmed(expected), {""}, trimmed(shown)];
  endwhile
  assert (numel (code) >= 5, "%s: the quick start has only %d lines of code", readme, numel (code));
  expected = trimmed (expected);
  assert (! isempty (expected), "%s: the quick start shows no output", readme);

  paths = regexp (code{1}, "^addpath\\(\\[pwd '/([^']+)'\\], \\[pwd '/([^']+)'\\]\\)", "tokens", "once");
  assert (numel (paths) == 2, ...
          "%s: the quick start's first line must be addpath([pwd '/<module folder>'], [pwd '/octave/inst']); got: %s", ...
          readme, code{1});
  assert (strcmp (paths{2}, "octave/inst"), ...
          "%s: the quick start's first line must add octave/inst; got: %s", readme, code{1});
  assert (same_folder (fullfile (srcdir, paths{2}), instdir), ...
          "octave/inst of %s is not %s", srcdir, instdir);
  if (! same_folder (fullfile (srcdir, paths{1}), mexdir))
    printf ("The README's module folder %s is not this build's %s: running the quick start with this build's.\n", ...
            paths{1}, mexdir);
    code{1} = sprintf ("addpath('%s', '%s')", mexdir, instdir);
  endif

  here = pwd ();
  saved = path ();
  unwind_protect
    cd (srcdir);
    got = run_quick_start (strjoin (code, "\n"));
  unwind_protect_cleanup
    path (saved);
    cd (here);
  end_unwind_protect
  printf ("The quick start printed:\n%s\n", got);
  got = trimmed (strsplit (got, "\n", "CollapseDelimiters", false));

  for i = 1:min (numel (got), numel (expected))
    assert (strcmp (got{i}, expected{i}), ...
            "the quick start's output line %d is\n  '%s'\nthe README shows\n  '%s'", i, got{i}, expected{i});
  endfor
  assert (numel (got) == numel (expected), ...
          "the quick start printed %d lines, the README shows %d", numel (got), numel (expected));
endfunction

function [block, close] = fenced_block (lines, first, last, fence, readme)
  ## The lines of the first block opened by FENCE between lines FIRST and
  ## LAST, and the line number of its closing fence.
  open = find (strcmp (lines(first + 1:last), fence), 1);
  assert (! isempty (open), "%s: no %s block in the quick start", readme, fence);
  open += first;
  close = find (strcmp (lines(open + 1:last), "```"), 1);
  assert (! isempty (close), "%s: the quick start's %s block is not closed", readme, fence);
  close += open;
  block = lines(open + 1:close - 1);
endfunction

function lines = trimmed (lines)
  ## Without trailing blanks on each line, and without the empty lines at
  ## the start and the end.
  lines = regexprep (lines, '\s+$', '');
  full = find (! cellfun ("isempty", lines));
  if (isempty (full))
    lines = {};
  else
    lines = lines(full(1):full(end));
  endif
endfunction

function yes = same_folder (a, b)
  [ca, ea] = canonicalize_file_name (a);
  [cb, eb] = canonicalize_file_name (b);
  yes = ea == 0 && eb == 0 && strcmp (ca, cb);
endfunction

function out = run_quick_start (quick_start_code__)
  ## In a workspace of its own, so that the quick start's variables cannot
  ## meet the checker's.
  out = evalc (quick_start_code__);
endfunction
