function lines = help_example (name)
  ## The example of NAME's help as a user would paste it: the lines below the
  ## heading "Example" that are indented deeper than it, up to the first
  ## blank line, without their indentation.  NAME is looked up as a call
  ## would look it up (the current folder first).
  text = get_help_text (name);
  all_lines = strsplit (text, "\n", "CollapseDelimiters", false);
  indent = cellfun (@(s) numel (s) - numel (regexprep (s, '^\s+', '')), all_lines);
  heading = find (strcmp (strtrim (all_lines), "Example"), 1);
  assert (! isempty (heading), "help %s: no example", name);
  last = heading;
  while (last < numel (all_lines) && indent(last + 1) > indent(heading)
         && ! isempty (strtrim (all_lines{last + 1})))
    last += 1;
  endwhile
  assert (last > heading, "help %s: no example lines", name);
  lines = strtrim (all_lines(heading + 1:last));
endfunction
