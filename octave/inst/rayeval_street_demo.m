function result = rayeval_street_demo(outdir)
% RAYEVAL_STREET_DEMO  Worked example: two cars passing in a street canyon.
%
%   rayeval_street_demo
%   rayeval_street_demo(outdir)
%   result = rayeval_street_demo(...)
%
%   A transmitter (a car driving east in the north lane) and a receiver (a
%   car driving west in the south lane) pass each other in a 200 m street
%   between six buildings.  A bus stands on the centre line and four vans
%   are parked along the kerbs.  Every building, the bus and the vans are
%   axis-aligned boxes that block path segments.  Scattering points sit on
%   the building facades.  The scene has one column per snapshot (41
%   snapshots, 0.25 s apart); in each column the transmitter position is also
%   scene point 1, so that the line-of-sight path is the one-point path (1).
%
%   Candidate paths, one class per kind:
%     class 1  line of sight                     2-D table, all snapshots
%     class 2  one facade point                  2-D table, all snapshots
%     class 3  two points on opposite facades    2-D table, all snapshots
%     class 4  three points, alternating sides   3-D table: page v holds the
%              paths for snapshot v, built from the facade points between the
%              two cars at that moment, so every snapshot has its own set
%
%   RAYEVAL gives per path and snapshot the length and the product of the
%   point coefficients.  The example turns lengths into delays (length / c)
%   and, with free-space spreading over the path length at 5.9 GHz,
%   coefficients into power (dB) and phase.  RAYEVAL_PDP sums the received
%   power of the unblocked paths of all classes per 5 ns delay bin and
%   snapshot, in dB relative to the transmitted power (isotropic antennas).
%   It writes two pictures to OUTDIR (default: the current folder):
%     street_power_delay_profile.png  power over delay and snapshot; white
%                                     bins are empty (no path arrives)
%     street_top_view.png             one map per path class: boxes, facade
%                                     points and the unblocked paths of one
%                                     snapshot
%
%   RESULT is a struct with the scene, the tables, the raw results per class,
%   the derived delays, powers and phases, and the profile: profile (dB,
%   bins x snapshots), profileEdges (s), profileReference (what the dB
%   values are relative to), and the rows it was computed from,
%   profileLengths and profileAmplitudes (the four classes stacked).
%
%   See also RAYEVAL, RAYEVAL_PDP, RAYEVAL_SCENE, RAYEVAL_BOXES, RAYEVAL_EXAMPLE.

if nargin < 1 || isempty(outdir)
    outdir = pwd;
end
if ~exist(outdir, 'dir')
    mkdir(outdir);
end

c0 = 299792458;             % speed of light (m/s)
frequency = 5.9e9;          % carrier (Hz)
lambda = c0 / frequency;    % wavelength (m)

% --- Geometry (metres): x along the street, y across it, z up -------------
% Boxes as rows [xmin xmax ymin ymax zmin zmax], the table RAYEVAL_BOXES takes.
buildings = [  0  45  10  25  0 18
              55 110  10  25  0 24
             120 200  10  25  0 15
               0  70 -25 -10  0 21
              80 140 -25 -10  0 12
             150 200 -25 -10  0 27];
vehicles = [118 130 -1.2  1.2  0 3.2      % bus at the stop on the centre line
             80  84 -1.0  1.0  0 2.8      % tram stop shelter on the centre line
             60  66  7.2  9.2  0 2.6      % vans parked along the kerbs
            140 146  7.2  9.2  0 2.6
             30  36 -9.2 -7.2  0 2.6
            120 126 -9.2 -7.2  0 2.6];
boxes = [buildings; vehicles];

% Facade points every 6 m, 10 cm in front of the wall (a point on the wall
% itself would touch its own building and block every path to it), at two
% heights: shop fronts and first-floor windows.
facadeX = [];
facadeY = [];
for b = 1:size(buildings, 1)
    xs = (buildings(b, 1) + 3):6:(buildings(b, 2) - 3);
    if buildings(b, 3) > 0
        y = buildings(b, 3) - 0.1;
    else
        y = buildings(b, 4) + 0.1;
    end
    facadeX = [facadeX, xs];                  %#ok<AGROW>
    facadeY = [facadeY, repmat(y, 1, numel(xs))]; %#ok<AGROW>
end
nFacade = numel(facadeX);
k = 1:nFacade;
facadeZ = 1.8 + 1.6 * mod(k, 2);
facade = [facadeX; facadeY; facadeZ];

% --- Snapshots --------------------------------------------------------------
time = (0:40) * 0.25;                        % s
V = numel(time);
tx = [30 + 10 * time; repmat(3.5, 1, V); repmat(1.5, 1, V)];   % eastbound, 10 m/s
rx = [170 - 12 * time; repmat(-3.5, 1, V); repmat(1.5, 1, V)]; % westbound, 12 m/s

% --- Scene: point 1 is the transmitter, points 2.. the facade points --------
O = nFacade + 1;
positions = zeros(3, V, O);
positions(:, :, 1) = tx;
for p = 1:nFacade
    positions(:, :, p + 1) = repmat(facade(:, p), 1, V);
end
% Facade coefficients: a loss between -10 and -3 dB with a phase of its own
% per point that drifts a little from snapshot to snapshot.
gain = 0.5 + 0.2 * cos(2.7 * k);
phase0 = mod(2.3 * k .^ 2, 2 * pi);
coefficients = ones(O, V);
for v = 1:V
    coefficients(2:end, v) = (gain .* exp(1i * (phase0 + 0.4 * sin(0.3 * v + k)))).';
end
scene = rayeval_scene(positions, coefficients);
obstacles = rayeval_boxes(boxes);

% --- Candidate paths ----------------------------------------------------------
north = find(facadeY > 0) + 1;               % scene point numbers
south = find(facadeY < 0) + 1;
xOf = [NaN, facadeX];                        % x of scene point n is xOf(n)
rows = [1 1 0 0];                            % line of sight
rows = [rows; [repmat(2, nFacade, 1), (2:O).', zeros(nFacade, 2)]];
for p = [north, south]
    if any(p == north)
        other = south;
    else
        other = north;
    end
    for q = other(abs(xOf(other) - xOf(p)) <= 20)
        rows = [rows; 3 p q 0];              %#ok<AGROW>
    end
end
paths2d = uint8(rows);

pages = cell(1, V);
for v = 1:V
    lo = min(tx(1, v), rx(1, v)) - 5;
    hi = max(tx(1, v), rx(1, v)) + 5;
    between = @(set) set(xOf(set) >= lo & xOf(set) <= hi);
    n = between(north);
    s = between(south);
    page = zeros(0, 4);
    for first = {n, s}
        a = first{1};
        if isequal(a, n), b = s; else, b = n; end
        for p = a
            for q = b(abs(xOf(b) - xOf(p)) <= 12)
                for r = a(abs(xOf(a) - xOf(q)) <= 12 & a ~= p)
                    page = [page; 4 p q r];  %#ok<AGROW>
                end
            end
        end
    end
    pages{v} = page;
end
R = max(cellfun(@(t) size(t, 1), pages));
paths3d = zeros(R, 4, V, 'uint8');          % unused rows stay 0: not admitted
for v = 1:V
    paths3d(1:size(pages{v}, 1), :, v) = pages{v};
end

% --- Evaluation -----------------------------------------------------------------
selection = int32(1:V);
names = {'line of sight', 'one facade point', 'two facade points', 'three facade points'};
lengths = cell(1, 4);
coeffs = cell(1, 4);
for class = 1:3
    [lengths{class}, coeffs{class}] = rayeval(paths2d, scene, tx, rx, uint8(class), selection, obstacles);
end
[lengths{4}, coeffs{4}] = rayeval(paths3d, scene, tx, rx, uint8(4), selection, obstacles);

% Delay, power and phase of every unblocked path: free-space spreading over
% the whole length times the product of the point coefficients.
delays = cell(1, 4);
power = cell(1, 4);
phase = cell(1, 4);
for class = 1:4
    len = lengths{class};
    h = coeffs{class};
    unblocked = h ~= 0;
    delays{class} = len / c0;
    power{class} = -Inf(size(len));
    phase{class} = NaN(size(len));
    amplitude = abs(h(unblocked)) .* lambda ./ (4 * pi * len(unblocked));
    power{class}(unblocked) = 20 * log10(amplitude);
    phase{class}(unblocked) = angle(h(unblocked) .* exp(-2i * pi * len(unblocked) / lambda)) * 180 / pi;
end

% --- Pictures -------------------------------------------------------------------
% Drawing settings change for this call only; figures left open by a
% failure are closed.
restoreGraphics = rayeval_offscreen_graphics(); %#ok<NASGU>
fontSize = 11;
files = struct('pdp', fullfile(outdir, 'street_power_delay_profile.png'), ...
               'topview', fullfile(outdir, 'street_top_view.png'));

% Power-delay profile: the power of all unblocked paths summed in 5 ns
% bins, by RAYEVAL_PDP over the four classes' results stacked in one column
% per snapshot.  Each cell carries free-space spreading times the product
% of the point coefficients, so |amplitude|^2 is the received power over
% the transmitted power (isotropic antennas): with the reference power 1
% the dB values are relative to the transmitted power.  Blocked cells and
% the unfilled rows of the three-point table stay 0 and are left out.
binWidth = 5e-9;
stackedLengths = cat(1, lengths{:});
amplitudes = cell(1, 4);
for class = 1:4
    unblocked = coeffs{class} ~= 0;
    amplitudes{class} = zeros(size(coeffs{class}));
    amplitudes{class}(unblocked) = coeffs{class}(unblocked) .* ...
        (lambda ./ (4 * pi * lengths{class}(unblocked)));
end
stackedAmplitudes = cat(1, amplitudes{:});
maxDelay = max(stackedLengths(stackedAmplitudes ~= 0)) / c0;
[profileDb, edges, profileInfo] = rayeval_pdp(stackedLengths, stackedAmplitudes, [], ...
    'binwidth', binWidth, 'maxdelay', ceil(maxDelay / 50e-9) * 50e-9, 'reference', 1, 'c', c0);

fig = figure('visible', 'off', 'position', [0 0 1000 620]);
closeOnFailure = onCleanup(@() rayeval_close_figure(fig)); %#ok<NASGU>
plotPosition = [0.10 0.22 0.68 0.68];
ax = axes('position', plotPosition);
% Drawn as colours, not as indices into a colour map: an empty bin (no
% path arrives) is white, and every bin that holds power, however weak,
% gets a colour of the scale, whose weak end is dark.
palette = rayeval_demo_palette(64);
filled = isfinite(profileDb);
lowDb = floor(min(profileDb(filled)) / 10) * 10;
highDb = ceil(max(profileDb(filled)) / 5) * 5;
step = min(max(floor((profileDb - lowDb) / (highDb - lowDb) * 64) + 1, 1), 64);
step(~filled) = 1;
picture = reshape(palette(step(:), :), [size(profileDb), 3]);
picture(repmat(~filled, [1 1 3])) = 1;
centres = (edges(1:end - 1) + binWidth / 2) * 1e9;
image(1:V, centres, picture);
axis xy;
set(ax, 'fontsize', fontSize, 'box', 'on', 'layer', 'top');
xlabel('Snapshot (0.25 s apart)');
ylabel('Delay (ns)');
title(sprintf('Power-delay profile at %.1f GHz: received power per %d ns bin', ...
              frequency / 1e9, binWidth * 1e9));
hold on;
losVisible = find(isfinite(power{1}(1, :)));
plot(losVisible, delays{1}(1, losVisible) * 1e9, 'o', 'color', [0.9 0 0.2], 'markersize', 8, ...
     'linewidth', 1.5);
hold off;
axis([0.5, V + 0.5, edges(1) * 1e9, edges(end) * 1e9]);
% The colour scale, drawn as an image of its own (a colour bar of the
% colour map would not match an image of colours in every back end).
scale = axes('position', [0.82 0.22 0.03 0.68]);
levels = lowDb + ((1:64) - 0.5) / 64 * (highDb - lowDb);
image(1, levels, reshape(palette, [64 1 3]));
axis xy;
set(scale, 'fontsize', fontSize, 'xtick', [], 'yaxislocation', 'right', 'box', 'on', ...
    'ylim', [lowDb, highDb], 'ytick', lowDb:10:highDb);
ylabel(scale, 'dB relative to the transmitted power');
% The key below the plot, outside the data.
key = axes('position', [0.10 0.01 0.68 0.06]);
hold on;
plot(0.02, 0.5, 'o', 'color', [0.9 0 0.2], 'markersize', 8, 'linewidth', 1.5);
text(0.05, 0.5, 'line of sight, where not blocked', 'fontsize', fontSize);
fill(0.60 + [0 0.04 0.04 0], [0.1 0.1 0.9 0.9], [1 1 1], 'edgecolor', [0.3 0.3 0.3]);
text(0.66, 0.5, 'empty bin: no path arrives', 'fontsize', fontSize);
hold off;
axis(key, [0 1 0 1]);
axis(key, 'off');
print(fig, files.pdp, '-dpng', '-S1000,620');
close(fig);
% Its guard goes now, not when the next one replaces it: the next figure
% may take the same number, and the guard would close that one.
clear closeOnFailure;

% Top view of one snapshot: the one where the most paths get through.
unblockedCount = zeros(1, V);
for class = 1:4
    unblockedCount = unblockedCount + sum(isfinite(power{class}), 1);
end
[~, shown] = max(unblockedCount .* isfinite(power{1}));
% One map per path class, so that no class hides under another: the many
% two-point paths would cover the three-point ones on a shared map.
fig = figure('visible', 'off', 'position', [0 0 1200 680]);
closeOnFailure = onCleanup(@() rayeval_close_figure(fig)); %#ok<NASGU>
% Equal scale on both axes: 200 m across 41 % of 1200 pixels, 52 m high.
mapWidth = 0.41;
mapHeight = mapWidth * 1200 / 200 * 52 / 680;
corners = [0.085 0.635; 0.555 0.635; 0.085 0.275; 0.555 0.275];
mapFont = fontSize - 1;
colours = [0.85 0.1 0.1; 0.15 0.35 0.9; 0.1 0.6 0.25; 0.65 0.2 0.8];
widths = [4 1.2 0.8 1];
counts = zeros(1, 4);
% Buildings light, vehicles and the shelter dark.
shades = repmat([0.85 0.85 0.85], size(boxes, 1), 1);
shades(size(buildings, 1) + 1:end, :) = 0.45;
for class = 1:4
    ax = axes('position', [corners(class, :), mapWidth, mapHeight]);
    table = paths2d;
    if class == 4
        table = paths3d;
    end
    % The top view of the snapshot, with this class's paths that get
    % through (RAYEVAL's coefficients tell which); the key below serves
    % all four maps.
    drawn = rayeval_plot(boxes, tx, rx, 'paths', table, 'scene', scene, ...
                         'class', uint8(class), 'selection', selection, ...
                         'coefficients', coeffs{class}, 'entries', shown, 'blocked', false, ...
                         'color', colours(class, :), 'linewidth', widths(class), ...
                         'boxcolor', shades, 'key', 'off', 'parent', ax);
    set(drawn.points, 'markersize', 6);
    set(drawn.starts, 'markersize', 18, 'linewidth', 1.5);
    set(drawn.ends, 'markersize', 16, 'linewidth', 1.5);
    counts(class) = sum(isfinite(power{class}(:, shown)));
    axis([0 200 -26 26]);
    set(ax, 'fontsize', mapFont, 'box', 'on', 'xtick', 0:50:200, 'ytick', -20:20:20);
    % Axis names on the outer maps only.
    xName = '';
    if class > 2
        xName = 'x along the street (m)';
    end
    yName = '';
    if mod(class, 2) == 1
        yName = 'y across (m)';
    end
    xlabel(ax, xName);
    ylabel(ax, yName);
    noun = 'paths';
    if counts(class) == 1
        noun = 'path';
    end
    title(sprintf('%s: %d %s', keyName(class), counts(class), noun), ...
          'color', colours(class, :), 'fontsize', mapFont);
end
% A title over the four maps: an axes without marks across the top.
head = axes('position', [0.085 0.93 0.89 0.05]);
text(0.5, 0.5, sprintf('Top view at snapshot %d (t = %.2f s): the %d unblocked paths by kind', ...
                       shown, time(shown), unblockedCount(shown)), ...
     'fontsize', fontSize, 'fontweight', 'bold', 'horizontalalignment', 'center');
axis(head, [0 1 0 1]);
axis(head, 'off');

% A legend of its own below the maps (drawn as plain marks and text, which
% every graphics back end places alike).
key = axes('position', [0.085 0.02 0.89 0.07]);
hold on;
entries = {'Tx (transmitter)', {'k^', 'markersize', 18, 'linewidth', 1.5, 'markerfacecolor', [1 0.8 0]}
           'Rx (receiver)', {'ko', 'markersize', 16, 'linewidth', 1.5, 'markerfacecolor', [0 0.8 1]}
           'facade point', {'k.', 'markersize', 10}
           'building', [0.85 0.85 0.85]
           'vehicle, shelter', [0.45 0.45 0.45]};
columns = [0 0.22 0.42 0.61 0.77];
for j = 1:size(entries, 1)
    x0 = columns(j);
    style = entries{j, 2};
    if isnumeric(style)
        fill(x0 + [0 0.03 0.03 0], [0.15 0.15 0.85 0.85], style, 'edgecolor', [0.4 0.4 0.4]);
    else
        plot(x0 + 0.015, 0.5, style{:});
    end
    text(x0 + 0.04, 0.5, entries{j, 1}, 'fontsize', mapFont);
end
hold off;
axis(key, [0 1 0 1]);
axis(key, 'off');
print(fig, files.topview, '-dpng', '-S1200,680');
close(fig);

result = struct('time', time, 'tx', tx, 'rx', rx, 'boxes', boxes, 'scene', scene, ...
                'obstacles', obstacles, 'paths2d', paths2d, 'paths3d', paths3d, ...
                'classNames', {names}, 'lengths', {lengths}, 'coefficients', {coeffs}, ...
                'delays', {delays}, 'power', {power}, 'phase', {phase}, ...
                'lambda', lambda, 'profile', profileDb, 'profileEdges', edges, ...
                'profileReference', profileInfo.reference, 'profileLengths', stackedLengths, ...
                'profileAmplitudes', stackedAmplitudes, 'shownSnapshot', shown, 'files', files);
if nargout == 0
    fprintf('Paths evaluated for %d snapshots:\n', V);
    for class = 1:4
        fprintf('  class %d (%s): %d candidate rows, %d unblocked path-snapshots\n', ...
                class, names{class}, size(lengths{class}, 1), sum(isfinite(power{class}(:))));
    end
    fprintf('Power-delay profile: %d bins of %g ns for each snapshot, in dB relative to the transmitted power\n', ...
            numel(edges) - 1, binWidth * 1e9);
    fprintf('Wrote %s\n      %s\n', files.pdp, files.topview);
    clear result;
end
end

function name = keyName(class)
names = {'Line of sight', 'One facade point', 'Two facade points', 'Three facade points'};
name = names{class};
end

%!demo
%! ## The worked example writes its pictures into a new folder below
%! ## tempdir; each picture is then shown in a figure of its own.
%! outdir = tempname ();
%! ## It draws in new figures and closes them again; with an older figure
%! ## open it closes the wrong one (figure numbers are reused), so none is
%! ## left open.
%! close ("all");
%! rayeval_street_demo (outdir);
%! pictures = dir (fullfile (outdir, "*.png"));
%! for k = 1:numel (pictures)
%!   figure ();
%!   imshow (imread (fullfile (outdir, pictures(k).name)));
%!   title (pictures(k).name, "interpreter", "none");
%! endfor
