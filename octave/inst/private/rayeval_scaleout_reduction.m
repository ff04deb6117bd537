function reduce = rayeval_scaleout_reduction(who, fn, join)
  % The 'reduce' and 'join' options of a caller that evaluates in parts:
  % empty without a reduction, else a struct with the function handle FN,
  % its further arguments EXTRA and the join rule JOIN.  'reduce' names a
  % function, is a handle, or is a cell {fn, arg, ...}.
  reduce = [];
  if isempty(fn)
    return;
  end
  extra = {};
  if iscell(fn)
    extra = fn(2:end);
    fn = fn{1};
  end
  if ischar(fn) && ~isempty(fn) && size(fn, 1) == 1
    fn = str2func(fn);
  end
  if ~isa(fn, 'function_handle')
    error('%s: option ''reduce'' must be a function (its name or a handle), or a cell {function, further arguments}.', who);
  end
  if ~(isa(join, 'function_handle') || (ischar(join) && any(strcmp(join, {'columns', 'cell'}))))
    error('%s: option ''join'' must be ''columns'', ''cell'' or a function handle.', who);
  end
  reduce = struct('fn', fn, 'extra', {extra}, 'join', join);
end
