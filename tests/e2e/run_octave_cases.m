% Runs the end-to-end cases (e2e_cases.m, exported from tests/e2e/cases.cpp)
% against the modules built for Octave, and ends Octave with status 1 when
% any case fails.
%
%   run_octave_cases(mexDir, casesDir)
%
% Octave's own part in what a call looks like, allowed for here and nowhere
% else:
%  - its error call puts "<function>: " in front of the text and drops one
%    trailing line feed;
%  - a complex result whose imaginary parts are all zero comes back real;
%  - a call that asks for more results than the module stored fails with
%    "element number N undefined in return list".
function run_octave_cases(mexDir, casesDir)
  addpath(mexDir);
  addpath(casesDir);
  cases = e2e_cases();
  % A second, independent set of the same arguments: what the first set must
  % still equal after the calls.
  reference = e2e_cases();
  failed = 0;
  for i = 1:numel(cases)
    c = cases{i};
    problems = run_case(c, reference{i}.args);
    if !isempty(problems)
      failed = failed + 1;
      printf("FAIL %s.%s (%s, nlhs %d)\n", c.group, c.name, c.module, c.nlhs);
      printf("     %s\n", problems{:});
    end
  end
  printf("%d cases run in Octave, %d failed\n", numel(cases), failed);
  if failed > 0
    exit(1);
  end
end

function problems = run_case(c, referenceArgs)
  problems = {};
  args = c.args;
  [out, message] = call_module(c.module, c.nlhs, args);
  if !isempty(c.error)
    expected = octave_error_text(c.module, c.error);
    if isempty(message)
      problems{end + 1} = sprintf("no error; expected \"%s\"", printable(expected));
    elseif !strcmp(message, expected)
      problems{end + 1} = sprintf("error \"%s\"; expected \"%s\"", printable(message), printable(expected));
    end
  elseif numel(c.results) < c.nlhs
    % Slot nlhs was not written: Octave says so.
    expected = sprintf("element number %d undefined in return list", numel(c.results) + 1);
    if !strcmp(message, expected)
      problems{end + 1} = sprintf("got \"%s\"; expected \"%s\"", printable(message), expected);
    end
  elseif !isempty(message)
    problems{end + 1} = sprintf("error \"%s\"", printable(message));
  else
    if numel(out) != numel(c.results)
      problems{end + 1} = sprintf("%d results; expected %d", numel(out), numel(c.results));
    else
      for k = 1:numel(out)
        problems = [problems, differences(out{k}, c.results{k}, c.tolerance, sprintf("result %d", k), true)];
      end
    end
  end
  for k = 1:numel(args)
    problems = [problems, differences(args{k}, referenceArgs{k}, 0, sprintf("argument %d", k), false)];
  end
end

function [out, message] = call_module(module, nlhs, args)
  out = {};
  message = "";
  try
    if nlhs == 0
      clear ans;
      feval(module, args{:});
      if exist("ans", "var")
        out = {ans};
      end
    elseif nlhs == 1
      r1 = feval(module, args{:});
      out = {r1};
    elseif nlhs == 2
      % Named results, so that Octave checks every one was stored.
      [r1, r2] = feval(module, args{:});
      out = {r1, r2};
    elseif nlhs == 3
      [r1, r2, r3] = feval(module, args{:});
      out = {r1, r2, r3};
    else
      % More results than any module gives: the module must refuse.
      [r1, r2, r3, r4] = feval(module, args{:});
      out = {r1, r2, r3, r4};
    end
  catch err
    message = err.message;
  end
end

function text = octave_error_text(module, text)
  prefix = [module ": "];
  if strncmp(text, prefix, numel(prefix))
    text = text(numel(prefix) + 1:end);
  end
  if !isempty(text) && text(end) == "\n"
    text = text(1:end - 1);
  end
  text = [prefix text];
end

function s = printable(s)
  s = strrep(s, "\n", '\n');
end

% Every difference between got and expected; {} when they match.  Doubles
% compare by bit pattern unless a tolerance is given.  When octaveNarrows,
% a real result stands for a complex one whose imaginary parts are all 0.
function problems = differences(got, expected, tolerance, what, octaveNarrows)
  problems = {};
  if !strcmp(class(got), class(expected))
    problems{end + 1} = sprintf("%s: class %s, expected %s", what, class(got), class(expected));
    return;
  end
  if !isequal(size(got), size(expected))
    problems{end + 1} = sprintf("%s: size %s, expected %s", what, mat2str(size(got)), mat2str(size(expected)));
    return;
  end
  if isstruct(expected)
    if !isequal(sort(fieldnames(got)), sort(fieldnames(expected)))
      problems{end + 1} = sprintf("%s: fields differ", what);
      return;
    end
    names = fieldnames(expected);
    for i = 1:numel(expected)
      for f = 1:numel(names)
        problems = [problems, differences(got(i).(names{f}), expected(i).(names{f}), 0, ...
                                          sprintf("%s(%d).%s", what, i, names{f}), false)];
      end
    end
    return;
  end
  if iscell(expected)
    for i = 1:numel(expected)
      problems = [problems, differences(got{i}, expected{i}, 0, sprintf("%s{%d}", what, i), false)];
    end
    return;
  end
  if iscomplex(got) != iscomplex(expected)
    narrowed = octaveNarrows && !iscomplex(got) && all(imag(expected(:)) == 0);
    if !narrowed
      problems{end + 1} = sprintf("%s: complex %d, expected complex %d", what, iscomplex(got), iscomplex(expected));
      return;
    end
  end
  problems = [problems, compare_plane(real(got), real(expected), tolerance, [what " real part"])];
  if iscomplex(expected) && iscomplex(got)
    problems = [problems, compare_plane(imag(got), imag(expected), tolerance, [what " imaginary part"])];
  end
end

function problems = compare_plane(got, expected, tolerance, what)
  problems = {};
  got = got(:);
  expected = expected(:);
  if isa(expected, "double") && tolerance == 0
    bad = find(typecast(got, "uint64") != typecast(expected, "uint64"));
  elseif isa(expected, "double")
    bad = find(!(abs(got - expected) <= tolerance * max(1, abs(expected))));
  elseif isa(expected, "single")
    bad = find(typecast(got, "uint32") != typecast(expected, "uint32"));
  else
    bad = find(got != expected);
  end
  for i = bad(:)'
    problems{end + 1} = sprintf("%s element %d: %.17g, expected %.17g", what, i, double(got(i)), double(expected(i)));
  end
end
