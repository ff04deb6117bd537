% rayeval_bench_run(work, moduleDir, tableFile, pngFile, beforeDir)
%
% The Octave half of scripts/bench.sh.  In this one Octave process, for
% every benchmark case of work/cases.bin (named in work/index.txt): the
% rayeval module of moduleDir and the vectorized pure-Octave
% implementation, called in turn, at least twice and until each has taken
% about a second (at most 5 calls); the best time of each counts.  Every
% call's results must be the module's bit for bit, and the 128 x 128
% city's those of the 32 x 32 city; anything else is an error.
%
% Then it reads the loader runners' times (work/native.times,
% work/linux-i686.times, work/windows-i686.times, where present), prints one
% table, writes it to tableFile, draws time against boxes (log-log) into
% pngFile and writes the module's answers to work/octave.res for the
% comparison between builds.  With beforeDir (a folder holding a
% rayeval.mex of another version), that module is timed beside the others
% as "before".
function rayeval_bench_run(work, moduleDir, tableFile, pngFile, beforeDir)
  if nargin < 5
    beforeDir = '';
  end
  addpath(moduleDir);
  here = fileparts(mfilename('fullpath'));
  addpath(here);
  before = [];
  if ~isempty(beforeDir)
    % A second module under a name of its own: Octave finds a module's
    % gateway by its file, whatever the file's name.
    stage = tempname();
    mkdir(stage);
    copyfile(fullfile(beforeDir, 'rayeval.mex'), fullfile(stage, 'rayeval_before.mex'));
    addpath(stage);
    before = @rayeval_before;
  end

  cases = bench_read_cases(fullfile(work, 'cases.bin'));
  index = read_index(fullfile(work, 'index.txt'));
  count = numel(cases);
  tModule = zeros(1, count);
  tOctave = zeros(1, count);
  tBefore = nan(1, count);
  answers = cell(1, count);
  for c = 1:count
    args = cases{c};
    [tModule(c), tOctave(c), answers{c}, tb] = time_case(args, before);
    if ~isempty(before)
      tBefore(c) = tb;
    end
    printf('  %-22s module %9.3f ms   pure Octave %9.3f ms\n', index.name{c}, ...
           1e3 * tModule(c), 1e3 * tOctave(c));
    fflush(stdout);
  end
  small = find(strcmp(index.name, 'city 32x32'));
  big = find(strcmp(index.name, 'city 128x128'));
  if ~isempty(small) && ~isempty(big) && ~same_bits(answers{small}, answers{big})
    error('rayeval_bench_run: the 128 x 128 city gives other results than the 32 x 32 city');
  end
  write_results(fullfile(work, 'octave.res'), answers);

  runner = struct('native', [], 'mexglx', [], 'dll', []);
  files = {'native', 'linux-i686', 'windows-i686'};
  keys = fieldnames(runner);
  for r = 1:3
    f = fullfile(work, [files{r} '.times']);
    if exist(f, 'file')
      t = dlmread(f, '\t');
      if rows(t) == count
        runner.(keys{r}) = t;
      end
    end
  end

  lines = table_lines(index, tModule, tOctave, tBefore, runner, ~isempty(before));
  text = sprintf('%s\n', lines{:});
  printf('\n%s', text);
  [d] = fileparts(tableFile);
  if ~isempty(d) && ~exist(d, 'dir')
    mkdir(d);
  end
  f = fopen(tableFile, 'w');
  fputs(f, text);
  fclose(f);
  printf('\nTable: %s\n', tableFile);
  draw(index, tModule, tOctave, runner, pngFile);
  printf('Plot:  %s\n', pngFile);
end

% The module and the pure-Octave implementation called in turn.
function [tm, to, answer, tb] = time_case(args, before)
  tm = Inf;
  to = Inf;
  tb = Inf;
  spentM = 0;
  spentO = 0;
  calls = 0;
  while calls < 2 || (calls < 5 && (spentM < 1 || spentO < 1))
    tic;
    [len, coef] = rayeval(args{:});
    t = toc;
    tm = min(tm, t);
    spentM += t;
    tic;
    [vlen, vcoef] = rayeval_vectorized(args{:});
    t = toc;
    to = min(to, t);
    spentO += t;
    answer = {len, coef};
    if ~same_bits(answer, {vlen, vcoef})
      error('rayeval_bench_run: the pure-Octave results differ from the module''s');
    end
    if ~isempty(before)
      tic;
      [blen, bcoef] = before(args{:});
      tb = min(tb, toc);
      if ~same_bits(answer, {blen, bcoef})
        error('rayeval_bench_run: the "before" module gives other results');
      end
    end
    calls += 1;
  end
end

% Bit-identical lengths and coefficients.  Octave hands a complex result
% whose imaginary parts are all zero back as real, so a real array equals
% a complex one whose imaginary parts are all +0 or -0 and whose real parts
% match.
function same = same_bits(a, b)
  same = isequal(size(a{1}), size(b{1})) && isequal(size(a{2}), size(b{2})) && ...
         isequal(bits(a{1}), bits(b{1})) && isequal(bits(real(a{2})), bits(real(b{2})));
  if same && iscomplex(a{2}) && iscomplex(b{2})
    same = isequal(bits(imag(a{2})), bits(imag(b{2})));
  elseif same
    same = all(imag(a{2}(:)) == 0) && all(imag(b{2}(:)) == 0);
  end
end

% The bit patterns of the doubles, compared as integers.
function u = bits(x)
  u = typecast(double(x(:)), 'uint64');
end

function index = read_index(file)
  f = fopen(file, 'r');
  index = struct('group', {{}}, 'name', {{}}, 'cells', [], 'boxes', [], 'rows', [], 'entries', []);
  while true
    l = fgetl(f);
    if ~ischar(l)
      break;
    end
    p = strsplit(l, "\t");
    index.group{end + 1} = p{1};
    index.name{end + 1} = p{2};
    index.cells(end + 1) = str2double(p{3});
    index.boxes(end + 1) = str2double(p{4});
    index.rows(end + 1) = str2double(p{5});
    index.entries(end + 1) = str2double(p{6});
  end
  fclose(f);
end

function lines = table_lines(index, tm, to, tb, runner, withBefore)
  head = sprintf('%-22s %7s %6s %11s %12s %7s %11s %10s %9s %9s %9s %8s', 'scene', 'cells', ...
                 'boxes', 'module ms', 'pure Oct ms', 'ratio', 'cells/s', 'peak B', ...
                 'native', 'mexglx', 'dll/wine', 'glx/nat');
  if withBefore
    head = [head sprintf(' %11s %7s', 'before ms', 'speedup')];
  end
  lines = {head, sprintf('%-22s %7s %6s %11s %12s %7s %11s %10s %9s %9s %9s %8s', '', '', '', '', ...
                         '', 'Oct/mod', 'module', 'native', 'ns/cell', 'ns/cell', 'ns/cell', '')};
  group = '';
  for c = 1:numel(tm)
    if ~strcmp(group, index.group{c})
      group = index.group{c};
      if c > 1
        lines{end + 1} = '';
      end
    end
    cells = index.cells(c);
    per = @(t) 1e9 * t / cells;
    nat = runner_value(runner.native, c, 2);
    glx = runner_value(runner.mexglx, c, 2);
    dll = runner_value(runner.dll, c, 2);
    peak = runner_value(runner.native, c, 4);
    l = sprintf('%-22s %7d %6d %11.3f %12.3f %7.1f %11.3g %10s %9s %9s %9s %8s', index.name{c}, ...
                cells, index.boxes(c), 1e3 * tm(c), 1e3 * to(c), to(c) / tm(c), cells / tm(c), ...
                num(peak, '%d'), num(per(nat), '%.1f'), num(per(glx), '%.1f'), num(per(dll), '%.1f'), ...
                num(glx / nat, '%.2f'));
    if withBefore
      l = [l sprintf(' %11.3f %7.2f', 1e3 * tb(c), tb(c) / tm(c))];
    end
    lines{end + 1} = l;
  end
  lines{end + 1} = '';
  lines{end + 1} = ['module, pure Oct: best wall time of one call in one Octave process; ratio: ' ...
                    'pure Octave / module;'];
  lines{end + 1} = ['native, mexglx, dll/wine: best time per cell of one call through the stand-in ' ...
                    'loader (native .mexa64, shipped rayeval.mexglx, rayeval.dll under wine);'];
  lines{end + 1} = 'peak B: peak bytes of mxCalloc/mxMalloc blocks the native module held during a call.';
end

function v = runner_value(t, c, column)
  if isempty(t)
    v = NaN;
  else
    v = t(c, column);
  end
end

function s = num(v, fmt)
  if isnan(v)
    s = '-';
  else
    s = sprintf(fmt, v);
  end
end

function draw(index, tm, to, runner, pngFile)
  sweep = find(strcmp(index.group, 'boxes'));
  if isempty(sweep)
    return;
  end
  if any(strcmp(available_graphics_toolkits(), 'gnuplot'))
    warning('off', 'Octave:gnuplot-graphics');
    graphics_toolkit('gnuplot');
  end
  [d] = fileparts(pngFile);
  if ~isempty(d) && ~exist(d, 'dir')
    mkdir(d);
  end
  n = index.boxes(sweep);
  series = {1e3 * tm(sweep), 1e3 * to(sweep)};
  names = {'module (Octave .mex)', 'pure Octave (vectorized)'};
  styles = {{'o-', 'linewidth', 2}, {'s-', 'linewidth', 2}};
  if ~isempty(runner.mexglx)
    series{end + 1} = 1e3 * runner.mexglx(sweep, 2)';
    names{end + 1} = 'rayeval.mexglx (stand-in loader)';
    styles{end + 1} = {'^--', 'linewidth', 1};
  end
  colours = [0 0.45 0.74; 0.85 0.33 0.1; 0.47 0.67 0.19];
  fig = figure('visible', 'off', 'position', [0 0 900 600]);
  % The plot leaves the bottom of the figure to the key, so that the key
  % covers no data.
  ax = axes('position', [0.09 0.24 0.86 0.68]);
  for k = 1:numel(series)
    loglog(ax, n, series{k}, styles{k}{:}, 'color', colours(k, :));
    hold(ax, 'on');
  end
  hold(ax, 'off');
  grid(ax, 'on');
  % Axes fitted to the data: the box counts of the sweep, a quarter of a
  % decade of room around the times.
  values = [series{:}];
  values = values(isfinite(values) & values > 0);
  ylimits = [min(values) / 10^0.25, max(values) * 10^0.25];
  yticks = kron(10 .^ (floor(log10(ylimits(1))):ceil(log10(ylimits(2)))), [1 2 5]);
  yticks = yticks(yticks >= ylimits(1) & yticks <= ylimits(2));
  set(ax, 'xlim', [n(1) / 1.5, n(end) * 1.5], 'xtick', n, ...
      'xticklabel', arrayfun(@(v) sprintf('%d', v), n, 'uniformoutput', false), ...
      'ylim', ylimits, 'ytick', yticks, ...
      'yticklabel', arrayfun(@(v) sprintf('%g', v), yticks, 'uniformoutput', false));
  xlabel(ax, 'boxes');
  ylabel(ax, 'time per call (ms)');
  title(ax, sprintf('Time per call against boxes: %d cells (%d paths x %d entries)', ...
                    index.cells(sweep(1)), index.rows(sweep(1)), index.entries(sweep(1))));
  % The key in axes of its own below the plot, drawn as plain lines and
  % text, which every graphics back end places alike.
  key = axes('position', [0.09 0.01 0.86 0.11]);
  hold(key, 'on');
  for k = 1:numel(series)
    x0 = 0.5 * mod(k - 1, 2);
    y0 = 0.75 - 0.5 * floor((k - 1) / 2);
    plot(key, x0 + [0 0.06], [y0 y0], styles{k}{:}, 'color', colours(k, :));
    plot(key, x0 + 0.03, y0, styles{k}{1}(1), 'color', colours(k, :));
    text(key, x0 + 0.08, y0, names{k});
  end
  hold(key, 'off');
  axis(key, [0 1 0 1]);
  axis(key, 'off');
  print(fig, pngFile, '-dpng', '-S900,600');
  close(fig);
end

% The module's answers in the results format of the cases file, for the
% comparison with the other builds.
function write_results(file, answers)
  out = fopen(file, 'w', 'ieee-le');
  fwrite(out, 'RVAR', 'char');
  fwrite(out, numel(answers), 'int32');
  for c = 1:numel(answers)
    fwrite(out, 0, 'int32');
    fwrite(out, 2, 'int32');
    for k = 1:2
      a = answers{c}{k};
      fwrite(out, 6, 'int32');                 % double
      fwrite(out, iscomplex(a), 'int32');
      fwrite(out, 2, 'int32');
      fwrite(out, size(a), 'int32');
      fwrite(out, real(a(:)), 'double');
      if iscomplex(a)
        fwrite(out, imag(a(:)), 'double');
      end
    end
  end
  fclose(out);
end
