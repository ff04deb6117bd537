function [args, opts] = rayeval_scaleout_arguments(who, first, defaults, list)
  % The argument list of a caller that evaluates one rayeval call in parts
  % (rayeval_parallel, rayeval_slurm_submit): the rayeval arguments, then
  % options as name/value pairs.  FIRST is the number, in the caller's own
  % list, of the first rayeval argument; DEFAULTS is a struct of the known
  % options and their defaults.
  %
  % rayeval itself reads no argument past the seventh, so an unknown word
  % there would be dropped without a sound (and with it, for six
  % arguments, every box): here it is an error.  The options start at the
  % seventh argument when that is a text (the obstacles are a struct), else
  % at the eighth.  The rayeval arguments are then checked by
  % rayeval's own gateway (rayeval_check) before anything is written or
  % started, and its error is reported as rayeval's.
  names = fieldnames(defaults)';
  start = 8;
  if numel(list) >= 7 && ischar(list{7})
    start = 7;
  end
  args = list(1:min(numel(list), start - 1));
  opts = defaults;
  known = strjoin(strcat('''', names, ''''), ', ');
  if isempty(names)
    known = 'none';
  end
  k = start;
  while k <= numel(list)
    at = first + k - 1;
    name = list{k};
    if ~ischar(name) || ~any(strcmpi(name, names))
      error('%s: argument %d must be the name of an option (known: %s); got %s.', ...
            who, at, known, describe(name));
    end
    if k == numel(list)
      error('%s: option ''%s'' (argument %d) needs a value after it.', who, name, at);
    end
    opts.(names{strcmpi(name, names)}) = list{k + 1};
    k = k + 2;
  end
  % Every dist folder ships the checking module; where it is missing (a
  % host where only rayeval was built) the caller decides: rayeval_parallel
  % refuses a call it would cut.
  if exist('rayeval_check') == 3
    try
      rayeval_check(args{:});
    catch err
      message = regexprep(err.message, '^rayeval_check: ', 'rayeval: ');
      error(struct('message', message, 'identifier', err.identifier));
    end
  end
end

function text = describe(value)
  if ischar(value) && size(value, 1) <= 1
    text = ['''' value ''''];
  else
    text = sprintf('%s of size %s', class(value), strjoin(arrayfun(@num2str, size(value), ...
                   'UniformOutput', false), 'x'));
  end
end
