function out = rayeval_scaleout_join(who, join, outs, failures, entries)
  % Joins the reductions OUTS of the parts (a cell, in part order), whose
  % selection entries are the rows [first last] of ENTRIES.  FAILURES holds
  % per part the text of an error inside the reduction, or ''.  No partial
  % result: any failed part fails the call, naming every one.
  P = numel(outs);
  bad = find(~cellfun(@isempty, failures));
  if ~isempty(bad)
    lines = arrayfun(@(k) sprintf('part %d (entries %d..%d): %s', k, entries(k, 1), entries(k, 2), ...
                                  failures{k}), bad, 'UniformOutput', false);
    error('%s: the reduction failed in %d of %d parts; nothing is returned.\n%s', ...
          who, numel(bad), P, strjoin(lines, '\n'));
  end
  if isa(join, 'function_handle')
    out = join(outs, entries);
  elseif strcmp(join, 'cell')
    out = outs;
  else
    for k = 1:P
      n = max(0, entries(k, 2) - entries(k, 1) + 1);
      if size(outs{k}, 2) ~= n
        error(['%s: part %d (entries %d..%d): the reduction gave %d columns for %d entries; ', ...
               'with ''join'', ''cell'' (or a function) the parts'' outputs come back unjoined.'], ...
              who, k, entries(k, 1), entries(k, 2), size(outs{k}, 2), n);
      end
    end
    % Side by side the outputs must have the same rows.  A reduction
    % whose rows follow the results it is given (rayeval_pdp with
    % 'binwidth' alone: its bins reach the longest delay of the part)
    % gives each part its own count, and cat's own error would not say so.
    heights = cellfun(@(o) size(o, 1), outs);
    other = find(heights ~= heights(1), 1);
    if ~isempty(other)
      error(['%s: the parts'' outputs do not go side by side: part 1 (entries %d..%d) gave %s, ', ...
             'part %d (entries %d..%d) gave %s.  A reduction whose rows follow the results it is given, ', ...
             'as rayeval_pdp with ''binwidth'' alone (its bins reach the longest delay of the part), ', ...
             'must have them fixed for the whole call: with rayeval_pdp give ''maxdelay'' beside ', ...
             '''binwidth'', or ''edges''.  With ''join'', ''cell'' (or a function) the outputs come back ', ...
             'unjoined.'], who, entries(1, 1), entries(1, 2), size_text(outs{1}), other, entries(other, 1), ...
            entries(other, 2), size_text(outs{other}));
    end
    try
      out = cat(2, outs{:});
    catch err
      error(['%s: the parts'' outputs do not go side by side: %s.  With ''join'', ''cell'' (or a function) ', ...
             'they come back unjoined.'], who, err.message);
    end
  end
end

function text = size_text(x)
  text = strjoin(arrayfun(@num2str, size(x), 'UniformOutput', false), ' x ');
end
