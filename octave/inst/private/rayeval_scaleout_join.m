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
    out = cat(2, outs{:});
  end
end
