function h = rayeval_plot(obstacles, starts, ends, varargin)
% RAYEVAL_PLOT  Top view of a scene: boxes, starts and ends, and optionally paths and scene points.
%
%   h = rayeval_plot(obstacles, starts, ends)
%   h = rayeval_plot(obstacles, starts, ends, name, value, ...)
%
%   Draws the scene seen from above (x to the right, y up, z left out):
%   the boxes as grey rectangles, the starts as yellow triangles, the ends
%   as blue circles, and, given a path table and a scene, the scene points
%   that the paths visit as black dots and every path of the chosen entries
%   as a line from its start through its points to its end: a path that
%   gets through as a solid line, a stopped one (coefficient 0) as a thin
%   dashed red line.
%   A key outside the data names what is drawn.  Both axes have the same
%   scale.
%
%   Arguments
%     obstacles  the boxes: a struct as RAYEVAL takes it (RAYEVAL_BOXES
%                builds it) or the N x 6 table [xmin xmax ymin ymax zmin
%                zmax]; a bound without end is drawn up to the edge of the
%                other data
%     starts     real double, 3 x S (a 1 x 3 point for S = 1): the start of
%                each selection entry
%     ends       real double, 3 x S: the end of each selection entry
%   Settings (name, value pairs)
%     'paths'         a path table as RAYEVAL takes it; needs 'scene'
%     'scene'         the scene struct (RAYEVAL_SCENE builds it).  With
%                     'paths' the points drawn are those that an admitted
%                     row names (before its first 0) for a chosen entry, in
%                     that entry's scene column: a point that no path
%                     visits is not drawn (RAYEVAL_SPECULAR, for one, fills
%                     the unused places of its scene columns with the point
%                     (0, 0, 0)).  Alone it draws every point of the scene
%                     columns of 'selection'.
%     'class'         the class evaluated besides class 0 (default 0)
%     'selection'     int32, 1 x S: the scene column of each entry
%                     (default int32(1:S), or int32(ones(1, S)) for a scene
%                     of one column)
%     'coefficients'  M x S, as RAYEVAL gave them for these arguments and
%                     these boxes: 0 marks a stopped path.  Without it
%                     RAYEVAL is called to tell them.
%     'entries'       the selection entries drawn: their starts, ends, paths
%                     and the points of their scene columns (default all)
%     'blocked'       true (default) or false: draw the stopped paths too
%     'points'        true (default when a scene is given) or false: draw
%                     the scene points (with 'paths', the visited ones)
%     'color'         colour of the paths that get through (default
%                     [0.15 0.35 0.9]); 'linewidth' their width (default 1)
%     'boxcolor'      1 x 3, or N x 3 with one colour per box (default
%                     [0.85 0.85 0.85])
%     'key'           'on' (default) or 'off': the key right of the axes
%     'parent'        the axes to draw in (default: a new figure and axes;
%                     in Octave without a display the new figure is
%                     invisible, see below)
%
%   Result
%     h  struct of graphics handles: figure, axes, boxes (one patch per box
%        colour), starts, ends, points, kept, blocked (one line each, [] when
%        not drawn) and key ([] without one)
%
%   Without a display.  Octave without a window system (have_window_system()
%   is false, as in octave-cli over ssh or in a batch job) draws through
%   gnuplot, which would print a figure that is shown into the terminal as
%   text art.  So there a figure that RAYEVAL_PLOT makes itself is made
%   invisible; write it to a file with
%     print(h.figure, '-dpng', 'scene.png');
%   A figure of the caller's ('parent') stays as the caller made it.
%
%   Errors
%     Fewer than three arguments, boxes, starts or ends of another class
%     or shape, an unknown setting or a setting of the wrong kind, paths
%     without a scene, and coefficients that do not fit the results of the
%     call are rejected with a message that names what is wrong, for
%     example
%       'rayeval_plot: setting ''paths'' needs the setting ''scene'' (the points the paths visit).'
%     The arguments of the RAYEVAL call are tested by RAYEVAL.
%
%   Example
%     boxes = rayeval_boxes([4 6 -1 1 0 3;  0 10 4 6 0 10]);
%     scene = rayeval_scene([2 0.5 1; 7 3.9 1; 5 -3 1]', [0.5; 0.5; 0.5]);
%     paths = uint8([0 1 0; 0 2 0; 0 3 0; 0 2 1]);
%     h = rayeval_plot(boxes, [0; 0; 1], [10; 0; 1], 'paths', paths, 'scene', scene);
%     keptPaths = nnz(isnan(get(h.kept, 'xdata')))
%     stoppedPaths = nnz(isnan(get(h.blocked, 'xdata')))
%     close(h.figure);
%
%   The paths via point 2 and via point 3 get through (keptPaths = 2); the
%   box in the middle stops the path via point 1 and the one via points 2
%   and 1, on their last segment (stoppedPaths = 2).  Each path is one
%   piece of the line, ended by a NaN.
%
%   See also RAYEVAL, RAYEVAL_BLOCKERS, RAYEVAL_INSPECT, RAYEVAL_BOXES.

if nargin < 3
    error('rayeval_plot:arguments', ...
          'rayeval_plot: expected at least 3 arguments (obstacles, starts, ends, name, value, ...); got %d.', nargin);
end
B = readBoxes(obstacles);
starts = readPoints(starts, 2, 'starts', []);
S = size(starts, 2);
ends = readPoints(ends, 3, 'ends', S);
opt = readOptions(varargin, S, size(B, 1));

% Lines of all paths of the chosen entries, start, points, end, NaN.
kept = zeros(2, 0);
stopped = zeros(2, 0);
visited = [];
if ~isempty(opt.paths)
    if isempty(opt.scene)
        error('rayeval_plot:paths', ...
              'rayeval_plot: setting ''paths'' needs the setting ''scene'' (the points the paths visit).');
    end
    [kept, stopped, visited] = pathLines(opt, starts, ends, obstacles, B);
end
points = zeros(2, 0);
if ~isempty(opt.scene) && opt.points
    sc = opt.scene(1);
    O = size(sc.coefficients, 1);
    V = size(sc.coefficients, 2);
    pos = reshape(sc.positions(1:3 * V * O), 3, V * O);    % column v + V * (p - 1)
    if isempty(opt.paths)
        visited = false(V, O);
        columns = unique(double(opt.selection(opt.entries)));
        visited(columns(columns >= 1 & columns <= V), :) = true;
    end
    points = pos(1:2, visited(:));
end

% Only the chosen entries are drawn.
starts = starts(:, opt.entries);
ends = ends(:, opt.entries);
% The extent of everything finite, for bounds without end.
% Each coordinate counts on its own: a box without end below still has
% its upper bound.
xs = [starts(1, :), ends(1, :), points(1, :), kept(1, :), stopped(1, :), reshape(B(:, 1:2), 1, [])];
ys = [starts(2, :), ends(2, :), points(2, :), kept(2, :), stopped(2, :), reshape(B(:, 3:4), 1, [])];
xs = xs(isfinite(xs));
ys = ys(isfinite(ys));
if isempty(xs)
    xs = [0 1];
end
if isempty(ys)
    ys = [0 1];
end
low = [min(xs); min(ys)];
high = [max(xs); max(ys)];
pad = 0.05 * max(high - low) + (max(high - low) == 0);
low = low - pad;
high = high + pad;

if isempty(opt.parent)
    fig = newFigure();
    ax = axes('parent', fig);
else
    ax = opt.parent;
    fig = ancestor(ax, 'figure');
end
try
    h = draw(fig, ax, opt, B, starts, ends, points, kept, stopped, low, high);
catch failure
    % A figure of its own that failed half-way is closed, not left behind.
    if isempty(opt.parent) && ishghandle(fig)
        close(fig);
    end
    rethrow(failure);
end
end

function fig = newFigure()
% Octave without a display draws through gnuplot, whose terminal is then
% text: a figure shown would be printed into the terminal as text art.
% Such a figure is made invisible (PRINT writes it to a file), and
% Octave's notice on gnuplot, about a choice there is none of, is left
% out as the demonstrations leave it out.
if exist('OCTAVE_VERSION', 'builtin') ~= 0 && ~have_window_system()
    warn = warning('query', 'Octave:gnuplot-graphics');
    warning('off', 'Octave:gnuplot-graphics');
    try
        fig = figure('visible', 'off');
    catch failure
        warning(warn.state, 'Octave:gnuplot-graphics');
        rethrow(failure);
    end
    warning(warn.state, 'Octave:gnuplot-graphics');
else
    fig = figure();
end
end

function h = draw(fig, ax, opt, B, starts, ends, points, kept, stopped, low, high)
h = struct('figure', fig, 'axes', ax, 'boxes', [], 'starts', [], 'ends', [], 'points', [], ...
           'kept', [], 'blocked', [], 'key', []);
held = ishold(ax);
hold(ax, 'on');
names = {};
shown = [];
if ~isempty(B)
    x = min(max(B(:, 1:2), low(1)), high(1));
    y = min(max(B(:, 3:4), low(2)), high(2));
    [colours, ignored, which] = unique(opt.boxcolor, 'rows'); %#ok<ASGLU>
    for c = 1:size(colours, 1)
        b = find(which == c);
        vertices = [reshape(x(b, [1 2 2 1]).', [], 1), reshape(y(b, [1 1 2 2]).', [], 1)];
        faces = reshape(1:4 * numel(b), 4, []).';
        h.boxes(end + 1) = patch('parent', ax, 'faces', faces, 'vertices', vertices, ...
                                 'facecolor', colours(c, :), 'edgecolor', [0.4 0.4 0.4]);
    end
    names{end + 1} = 'box';
    shown(end + 1) = h.boxes(1);
end
if ~isempty(stopped) && opt.blocked
    h.blocked = line(stopped(1, :), stopped(2, :), 'parent', ax, 'linestyle', '--', ...
                     'color', [0.85 0.25 0.25], 'linewidth', 0.5);
    names{end + 1} = 'stopped path';
    shown(end + 1) = h.blocked;
end
if ~isempty(kept)
    h.kept = line(kept(1, :), kept(2, :), 'parent', ax, 'linestyle', '-', ...
                  'color', opt.color, 'linewidth', opt.linewidth);
    names{end + 1} = 'kept path';
    shown(end + 1) = h.kept;
end
if ~isempty(points)
    h.points = line(points(1, :), points(2, :), 'parent', ax, 'linestyle', 'none', ...
                    'marker', '.', 'markersize', 8, 'color', [0 0 0]);
    names{end + 1} = 'scene point';
    shown(end + 1) = h.points;
end
h.starts = line(starts(1, :), starts(2, :), 'parent', ax, 'linestyle', 'none', 'marker', '^', ...
                'markersize', 10, 'color', [0 0 0], 'markerfacecolor', [1 0.8 0]);
h.ends = line(ends(1, :), ends(2, :), 'parent', ax, 'linestyle', 'none', 'marker', 'o', ...
              'markersize', 9, 'color', [0 0 0], 'markerfacecolor', [0 0.8 1]);
names = [names, {'start', 'end'}];
shown = [shown, h.starts, h.ends];
if ~held
    hold(ax, 'off');
end
set(ax, 'xlim', [low(1) high(1)], 'ylim', [low(2) high(2)], 'dataaspectratio', [1 1 1], 'box', 'on');
xlabel(ax, 'x');
ylabel(ax, 'y');
if opt.key
    h.key = drawKey(ax, shown, names);
end
end

function key = drawKey(ax, shown, names)
% The key as an axes of its own right of the data axes, which give up a
% quarter of their width for it: marks and text, which every graphics
% back end places alike (a legend outside the axes does not).
units = get(ax, 'units');
set(ax, 'units', 'normalized');
p = get(ax, 'position');
set(ax, 'position', [p(1), p(2), 0.74 * p(3), p(4)]);
set(ax, 'units', units);
key = axes('parent', get(ax, 'parent'), 'units', 'normalized', ...
           'position', [p(1) + 0.78 * p(3), p(2), 0.22 * p(3), p(4)]);
hold(key, 'on');
n = numel(names);
for j = 1:n
    y = 1 - (j - 0.5) / max(n, 6);
    item = shown(j);
    if strcmp(get(item, 'type'), 'patch')
        patch([0.02 0.16 0.16 0.02], y + [-0.025 -0.025 0.025 0.025], get(item, 'facecolor'), ...
              'parent', key, 'edgecolor', get(item, 'edgecolor'));
    elseif strcmp(get(item, 'linestyle'), 'none')
        line(0.09, y, 'parent', key, 'linestyle', 'none', 'marker', get(item, 'marker'), ...
             'markersize', get(item, 'markersize'), 'color', get(item, 'color'), ...
             'markerfacecolor', get(item, 'markerfacecolor'));
    else
        line([0.02 0.16], [y y], 'parent', key, 'linestyle', get(item, 'linestyle'), ...
             'color', get(item, 'color'), 'linewidth', get(item, 'linewidth'));
    end
    text(0.21, y, names{j}, 'parent', key, 'verticalalignment', 'middle');
end
hold(key, 'off');
set(key, 'xlim', [0 1], 'ylim', [0 1], 'visible', 'off');
end

function [kept, stopped, visited] = pathLines(opt, starts, ends, obstacles, B)
% The kept and the stopped paths of the chosen entries as 2 x n lines:
% start, points, end, then NaN; and, V x O, the points that they visit in
% each scene column.
args = {opt.paths, opt.scene, starts, ends, opt.class, opt.selection};
if isempty(opt.coefficients)
    if isstruct(obstacles)
        [ignored, C] = rayeval(args{:}, obstacles); %#ok<ASGLU>
    else
        [ignored, C] = rayeval(args{:}, rayeval_boxes(B)); %#ok<ASGLU>
    end
else
    % RAYEVAL tests the arguments (on no rows), the row map gives the size.
    noRows = opt.paths([], :, :);
    rayeval(noRows, args{2:end});
    C = opt.coefficients;
end
[row, page] = rayeval_rowmap(opt.paths, opt.class, opt.selection);
if ~isequal(size(C), size(row))
    error('rayeval_plot:coefficients', ...
          'rayeval_plot: setting ''coefficients'' must be %s, the size of rayeval''s results for these arguments; got %s.', ...
          rayeval_size_text(size(row)), rayeval_size_text(size(C)));
end
sc = opt.scene(1);
O = size(sc.coefficients, 1);
V = size(sc.coefficients, 2);
pos = reshape(sc.positions(1:3 * V * O), 3, V, O);
R = size(opt.paths, 1);
K = size(opt.paths, 2);
table = opt.paths;
if ndims(table) ~= 3
    table = table(:, :, 1);
end
kept = cell(1, 0);
stopped = cell(1, 0);
visited = false(V, O);
for k = opt.entries
    v = double(opt.selection(k));
    for i = find(row(:, k) > 0).'
        pts = double(table(row(i, k) + R * ((2:K) - 1) + R * K * (page(i, k) - 1)));
        pts = pts(1:find([pts 0] == 0, 1) - 1);
        visited(v, pts) = true;
        xy = [starts(1:2, k), reshape(pos(1:2, v, pts), 2, []), ends(1:2, k), [NaN; NaN]];
        if C(i, k) ~= 0
            kept{end + 1} = xy; %#ok<AGROW>
        else
            stopped{end + 1} = xy; %#ok<AGROW>
        end
    end
end
kept = [zeros(2, 0), kept{:}];
stopped = [zeros(2, 0), stopped{:}];
end

function B = readBoxes(obstacles)
% N x 6 [xmin xmax ymin ymax zmin zmax] from a struct as RAYEVAL reads it
% (box i: x(3i-2 : 3i-1), ...) or from such a table.
if isstruct(obstacles) && ~isempty(obstacles) && all(isfield(obstacles, {'O', 'x', 'y', 'z'}))
    N = fix(obstacles(1).O(1));
    B = zeros(N, 6);
    names = {'x', 'y', 'z'};
    for a = 1:3
        values = obstacles(1).(names{a});
        if N > 0
            used = reshape([reshape(values(1:3 * N - 1), [], 1); 0], 3, N);
            B(:, 2 * a - 1:2 * a) = used(1:2, :).';
        end
    end
    return;
end
if isa(obstacles, 'double') && isreal(obstacles) && ndims(obstacles) == 2 && ...
        (size(obstacles, 2) == 6 || isequal(size(obstacles), [0 0]))
    B = reshape(obstacles, [], 6);
    return;
end
error('rayeval_plot:obstacles', ...
      'rayeval_plot: argument 1 (obstacles) must be a struct with the fields O, x, y and z (rayeval_boxes builds it) or an N x 6 table [xmin xmax ymin ymax zmin zmax]; got %s of size %s.', ...
      class(obstacles), rayeval_size_text(size(obstacles)));
end

function points = readPoints(points, number, name, S)
if ~isa(points, 'double') || ~isreal(points)
    error(['rayeval_plot:' name], ...
          'rayeval_plot: argument %d (%s) must be a real double array; got %s.', number, name, class(points));
end
if isequal(size(points), [1 3])
    points = points.';
end
if ndims(points) ~= 2 || size(points, 1) ~= 3 || (~isempty(S) && size(points, 2) ~= S)
    if isempty(S)
        need = '3 x S, one point per column (or 1 x 3 for one point)';
    else
        need = sprintf('3 x S = 3 x %d to match the starts', S);
    end
    error(['rayeval_plot:' name], 'rayeval_plot: argument %d (%s) must be %s; got %s.', ...
          number, name, need, rayeval_size_text(size(points)));
end
end

function opt = readOptions(list, S, N)
opt = struct('paths', [], 'scene', [], 'class', uint8(0), 'selection', [], 'coefficients', [], ...
             'entries', 1:S, 'blocked', true, 'points', true, 'color', [0.15 0.35 0.9], ...
             'linewidth', 1, 'boxcolor', [0.85 0.85 0.85], 'key', true, 'parent', []);
if mod(numel(list), 2) ~= 0
    error('rayeval_plot:settings', 'rayeval_plot: settings must come as name, value pairs; got %d values.', ...
          numel(list));
end
known = fieldnames(opt);
for t = 1:2:numel(list)
    name = list{t};
    if ~ischar(name) || ~any(strcmpi(name, known))
        if ischar(name)
            got = ['''' name ''''];
        else
            got = ['a ' class(name)];
        end
        error('rayeval_plot:settings', 'rayeval_plot: unknown setting %s; the settings are %s.', ...
              got, strjoin(known.', ', '));
    end
    opt.(lower(name)) = list{t + 1};
end
if isempty(opt.selection)
    opt.selection = int32(1:S);
    if ~isempty(opt.scene) && size(opt.scene(1).coefficients, 2) == 1
        opt.selection = int32(ones(1, S));
    end
end
opt.entries = reshape(double(opt.entries), 1, []);
if any(opt.entries < 1 | opt.entries > S | opt.entries ~= fix(opt.entries))
    error('rayeval_plot:settings', 'rayeval_plot: setting ''entries'' must hold entries in 1..%d.', S);
end
flags = {'blocked', 'points'};
for f = 1:2
    value = opt.(flags{f});
    if ~(islogical(value) || isnumeric(value)) || numel(value) ~= 1
        error('rayeval_plot:settings', 'rayeval_plot: setting ''%s'' must be true or false.', flags{f});
    end
    opt.(flags{f}) = logical(value);
end
if ischar(opt.key) && any(strcmpi(opt.key, {'on', 'off'}))
    opt.key = strcmpi(opt.key, 'on');
elseif ~(islogical(opt.key) && numel(opt.key) == 1)
    error('rayeval_plot:settings', 'rayeval_plot: setting ''key'' must be ''on'' or ''off''.');
end
if ~isnumeric(opt.color) || numel(opt.color) ~= 3
    error('rayeval_plot:settings', 'rayeval_plot: setting ''color'' must be an RGB triple.');
end
if ~isnumeric(opt.linewidth) || numel(opt.linewidth) ~= 1 || ~(opt.linewidth > 0)
    error('rayeval_plot:settings', 'rayeval_plot: setting ''linewidth'' must be a number above 0.');
end
if ~isnumeric(opt.boxcolor) || size(opt.boxcolor, 2) ~= 3 || ~any(size(opt.boxcolor, 1) == [1 N])
    error('rayeval_plot:settings', 'rayeval_plot: setting ''boxcolor'' must be 1 x 3 or N x 3 = %d x 3.', N);
end
opt.boxcolor = repmat(opt.boxcolor, N / size(opt.boxcolor, 1) * (N > 0), 1);
if ~isempty(opt.parent) && ~(numel(opt.parent) == 1 && ishghandle(opt.parent) && ...
                             strcmp(get(opt.parent, 'type'), 'axes'))
    error('rayeval_plot:settings', 'rayeval_plot: setting ''parent'' must be an axes handle.');
end
end

%!shared boxes, scene, paths, st, en
%! boxes = rayeval_boxes ([4 6 -1 1 0 3;  0 10 4 6 0 10]);
%! scene = rayeval_scene ([2 0.5 1; 7 3.9 1; 5 -3 1]', [0.5; 0.5; 0.5]);
%! paths = uint8 ([0 1 0; 0 2 0; 0 3 0; 0 2 1]);
%! st = [0; 0; 1];
%! en = [10; 0; 1];

%!test
%! ## The help example: two kept and two stopped paths, one piece each;
%! ## the handles of what is drawn
%! set (0, "defaultfigurevisible", "off");
%! h = rayeval_plot (boxes, st, en, "paths", paths, "scene", scene);
%! unwind_protect
%!   assert (nnz (isnan (get (h.kept, "xdata"))), 2);
%!   assert (nnz (isnan (get (h.blocked, "xdata"))), 2);
%!   assert (get (h.kept, "xdata"), [0 7 10 NaN 0 5 10 NaN], eps);
%!   assert (get (h.kept, "ydata"), [0 3.9 0 NaN 0 -3 0 NaN], eps);
%!   assert (get (h.blocked, "xdata"), [0 2 10 NaN 0 7 2 10 NaN], eps);
%!   assert (get (h.points, "xdata"), [2 7 5]);
%!   assert (get (h.starts, "xdata"), 0);
%!   assert (get (h.ends, "xdata"), 10);
%!   assert (numel (h.boxes), 1);
%!   assert (rows (get (h.boxes, "faces")), 2);
%!   assert (strcmp (get (h.key, "type"), "axes") && get (h.key, "parent") == h.figure);
%!   assert (get (h.axes, "parent"), h.figure);
%! unwind_protect_cleanup
%!   close (h.figure);
%! end_unwind_protect

%!test
%! ## Kept and stopped exactly as rayeval has them, over entries, scene
%! ## columns and a 3-D table with fillers; given coefficients or not
%! set (0, "defaultfigurevisible", "off");
%! pos = cat (2, reshape ([2 0.5 1; 7 3.9 1; 5 -3 1]', 3, 1, 3), reshape ([2 -0.5 1; 7 -3.9 1; 5 3 1]', 3, 1, 3));
%! sc = struct ("O", 3, "positions", pos, "coefficients", 0.5 * ones (3, 2));
%! t = zeros (4, 3, 2, "uint8");
%! t(:, :, 1) = paths;
%! t(1:2, :, 2) = [0 1 2; 0 3 0];
%! sel = int32 ([1 2 2]);
%! S3 = [st st st + [0; 1; 0]];
%! E3 = [en en en];
%! [L, C] = rayeval (t, sc, S3, E3, uint8 (0), sel, boxes);
%! row = rayeval_rowmap (t, uint8 (0), sel);
%! for given = {{}, {"coefficients", C}}
%!   h = rayeval_plot (boxes, S3, E3, "paths", t, "scene", sc, "selection", sel, given{1}{:});
%!   assert (nnz (isnan (get (h.kept, "xdata"))), nnz (row > 0 & C != 0));
%!   assert (nnz (isnan (get (h.blocked, "xdata"))), nnz (row > 0 & C == 0));
%!   close (h.figure);
%! endfor
%! ## one entry, without the stopped paths and the points
%! h = rayeval_plot (boxes, S3, E3, "paths", t, "scene", sc, "selection", sel, "entries", 3, ...
%!                   "blocked", false, "points", false, "key", "off");
%! assert (nnz (isnan (get (h.kept, "xdata"))), nnz (row(:, 3) > 0 & C(:, 3) != 0));
%! assert (isempty (h.blocked) && isempty (h.points) && isempty (h.key));
%! assert (get (h.starts, "ydata"), 1);
%! close (h.figure);
%! ## the scene alone draws the points of the selection's columns
%! h = rayeval_plot (boxes, st, en, "scene", sc, "selection", int32 (2));
%! assert (get (h.points, "ydata"), [-0.5 -3.9 3]);
%! assert (isempty (h.kept) && isempty (h.blocked));
%! close (h.figure);

%!test
%! ## With paths, only the points they visit are drawn: rayeval_specular
%! ## leaves the third place of scene column 2 unused, at (0, 0, 0), and
%! ## no row of another class or past a row's first 0 counts
%! set (0, "defaultfigurevisible", "off");
%! B = [-5 5 -5 5 0 20; 30 32 -50 50 0 20];
%! S2 = [10 10; 0 0; 1.5 1.5];
%! E2 = [20 8; 10 -30; 1.5 1.5];
%! [t, sc, info] = rayeval_specular (B, S2, E2, "order", 1, "ground", 0);
%! assert (isequal (t(:, 2, 2), uint8 ([1; 2; 0])) && isequal (sc.positions(:, 2, 3), [0; 0; 0]));
%! P = sc.positions;
%! cases = {
%!   ## boxes, starts, ends, settings, the points drawn [x; y]
%!   B, S2, E2, {"paths", t, "scene", sc}, P(1:2, [1 2 3 4 5])
%!   B, S2, E2, {"paths", t, "scene", sc, "entries", 2}, P(1:2, [2 4])
%!   B, S2, E2, {"paths", t, "scene", sc, "entries", 1}, P(1:2, [1 3 5])
%!   boxes, st, en, {"paths", uint8([0 1 0; 7 3 0; 0 2 0 ]), "scene", scene}, [2 7; 0.5 3.9]
%!   boxes, st, en, {"paths", uint8([0 1 0; 7 3 0]), "scene", scene, "class", 7}, [2 5; 0.5 -3]
%!   boxes, st, en, {"paths", uint8([0 1 0 3]), "scene", scene}, [2; 0.5]
%! };
%! for k = 1:rows (cases)
%!   [b, s, e, settings, want] = cases{k, :};
%!   h = rayeval_plot (b, s, e, settings{:});
%!   xy = [get(h.points, "xdata"); get(h.points, "ydata")];
%!   close (h.figure);
%!   assert (isequal (xy, want), "case %d", k);
%! endfor

%!test
%! ## Without a display a figure of its own is invisible, also where
%! ## figures are shown by default: gnuplot would print a shown one into
%! ## the terminal as text art
%! if (! have_window_system ())
%!   before = get (0, "defaultfigurevisible");
%!   set (0, "defaultfigurevisible", "on");
%!   unwind_protect
%!     h = rayeval_plot (boxes, st, en, "paths", paths, "scene", scene);
%!     hidden = get (h.figure, "visible");
%!     close (h.figure);
%!   unwind_protect_cleanup
%!     set (0, "defaultfigurevisible", before);
%!   end_unwind_protect
%!   assert (hidden, "off");
%! endif

%!test
%! ## Into given axes, box colours per box, bounds without end drawn to the
%! ## edge of the data, the table form of the boxes
%! set (0, "defaultfigurevisible", "off");
%! fig = figure ();
%! ax = axes ("parent", fig);
%! B = [4 6 -1 1 0 3; 0 10 4 6 0 10; -Inf Inf -Inf -5 -Inf 0];
%! h = rayeval_plot (B, st, en, "paths", paths, "scene", scene, "parent", ax, ...
%!                   "boxcolor", [0.8 0.8 0.8; 0.8 0.8 0.8; 0.3 0.6 0.3]);
%! unwind_protect
%!   assert (h.figure, fig);
%!   assert (h.axes, ax);
%!   assert (numel (h.boxes), 2);
%!   ## one patch per colour: the green one holds the box without ends
%!   green = h.boxes(cellfun (@(c) isequal (c, [0.3 0.6 0.3]), get (h.boxes, "facecolor")));
%!   v = get (green, "vertices");
%!   assert (rows (v), 4);
%!   assert (all (isfinite (v(:))));
%!   assert (min (v(:, 1)) <= 0 && max (v(:, 1)) >= 10 && max (v(:, 2)) == -5);
%!   assert (nnz (isnan (get (h.kept, "xdata"))), 2);
%!   assert (numel (findobj (fig, "type", "axes")), 2);
%! unwind_protect_cleanup
%!   close (fig);
%! end_unwind_protect

%!test
%! ## Bad input: the message names what is wrong
%! set (0, "defaultfigurevisible", "off");
%! cases = {
%!   {boxes, st}, "rayeval_plot:arguments", "^rayeval_plot: expected at least 3 arguments"
%!   {[1 2 3], st, en}, "rayeval_plot:obstacles", "^rayeval_plot: argument 1 \\(obstacles\\) must be a struct with the fields O, x, y and z .*; got double of size 1 x 3\\.$"
%!   {boxes, single(st), en}, "rayeval_plot:starts", "^rayeval_plot: argument 2 \\(starts\\) must be a real double array; got single\\.$"
%!   {boxes, st, [en en]}, "rayeval_plot:ends", "^rayeval_plot: argument 3 \\(ends\\) must be 3 x S = 3 x 1 to match the starts; got 3 x 2\\.$"
%!   {boxes, st, en, "paths"}, "rayeval_plot:settings", "name, value pairs; got 1 values\\.$"
%!   {boxes, st, en, "colour", [1 0 0]}, "rayeval_plot:settings", "^rayeval_plot: unknown setting 'colour'; the settings are paths, scene"
%!   {boxes, st, en, "paths", paths}, "rayeval_plot:paths", "^rayeval_plot: setting 'paths' needs the setting 'scene'"
%!   {boxes, st, en, "paths", paths, "scene", scene, "coefficients", ones(3, 1)}, "rayeval_plot:coefficients", "must be 4 x 1, the size of rayeval's results for these arguments; got 3 x 1\\.$"
%!   {boxes, st, en, "entries", 2}, "rayeval_plot:settings", "'entries' must hold entries in 1\\.\\.1\\.$"
%!   {boxes, st, en, "boxcolor", ones(3, 3)}, "rayeval_plot:settings", "'boxcolor' must be 1 x 3 or N x 3 = 2 x 3\\.$"
%!   {boxes, st, en, "key", "yes"}, "rayeval_plot:settings", "'key' must be 'on' or 'off'\\.$"
%!   {boxes, st, en, "parent", 0}, "rayeval_plot:settings", "'parent' must be an axes handle\\.$"
%!   {boxes, st, en, "paths", paths, "scene", scene, "selection", 1}, "", "^rayeval: argument 6 \\(selection\\) must be int32"
%! };
%! before = numel (findall (0, "type", "figure"));
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_plot (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (isempty (cases{k, 2}) || strcmp (err.identifier, cases{k, 2}), "case %d: %s", k, err.identifier);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor
%! ## a refused call leaves no figure behind
%! assert (numel (findall (0, "type", "figure")), before);
