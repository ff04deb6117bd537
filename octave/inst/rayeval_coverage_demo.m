function result = rayeval_coverage_demo(outdir, spacing)
% RAYEVAL_COVERAGE_DEMO  Worked example: a coverage map of a street grid at 3.5 GHz.
%
%   rayeval_coverage_demo
%   rayeval_coverage_demo(outdir)
%   rayeval_coverage_demo(outdir, spacing)
%   result = rayeval_coverage_demo(...)
%
%   A 4 x 4 grid of concrete buildings (blocks of 40 m, streets of 20 m,
%   10 to 30 m high) on a medium dry ground, a transmitter 10 m up in a
%   street, and a receiver every SPACING metres (default 2.5) over the
%   whole grid, 1.5 m above the ground, wherever no building stands.  One
%   RAYEVAL_TRACE call gives every receiver's channel: the line of sight
%   and the specular paths of up to two reflections off the walls, the
%   roofs and the ground, with the Fresnel coefficients of concrete and of
%   the medium dry ground of Recommendation ITU-R P.2040-3 and free-space
%   spreading at 3.5 GHz, blocking decided by RAYEVAL.  Both ends have
%   vertical half-wave dipoles (RAYEVAL_ANTENNA('halfwave', 'V')): the
%   field of every path is carried through its reflections, TM at the
%   ground and mostly TE at the walls, as a vertical field meets them.
%
%   The first map shows the received power over the transmitted power in
%   dB, dipole to dipole: the power of every path that gets through,
%   summed without phase (the local mean, as a map of a few metres per
%   pixel shows it; the phases would add a fading pattern finer than a
%   wavelength).  The second shows, on the same scale, the cross-polar
%   power: what a horizontally polarized receiver with the half-wave
%   dipole's pattern in elevation (F_phi = sqrt(1.64) cos(pi/2 cos(theta))
%   / sin(theta), F_theta = 0, the same in every azimuth) takes from the
%   same vertical transmitter.  Reflections off walls that the path meets
%   obliquely, off roofs and in two steps turn part of the field; the line
%   of sight and the ground path in the vertical plane turn none.  It
%   writes OUTDIR/coverage_map.png and OUTDIR/coverage_cross.png (default:
%   the current folder), both on one colour scale, 60 dB down from the
%   strongest receiver.
%
%   RESULT is a struct with the boxes, the transmitter, the receiver grid
%   (x, y: the grid's axes; receivers: 3 x S; cellIndex: the linear index of
%   each receiver's cell in the map), the channel CH of RAYEVAL_TRACE
%   (vertical dipoles at both ends), the map powerDb (NaN under the
%   buildings; -Inf where no path gets through), the cross-polar channel
%   CROSS (its h of the horizontal receiver) and map crossDb, the antennas
%   (txantenna, rxantenna, crossantenna), the number of paths found
%   (paths) and through (through), and the pictures' names (file,
%   crossFile).
%
%   See also RAYEVAL_TRACE, RAYEVAL_SPECULAR, RAYEVAL_GAIN, RAYEVAL_STREET_DEMO.

if nargin < 1 || isempty(outdir)
    outdir = pwd;
end
if nargin < 2 || isempty(spacing)
    spacing = 2.5;
end
if ~isnumeric(spacing) || ~isreal(spacing) || ~isscalar(spacing) || ~(spacing > 0) || ~isfinite(spacing)
    error('rayeval_coverage_demo:spacing', ...
          'rayeval_coverage_demo: argument 2 (spacing) must be a positive finite scalar (metres); got %s.', ...
          mat2str(spacing));
end
if ~exist(outdir, 'dir')
    mkdir(outdir);
end

frequency = 3.5e9;
% --- Geometry (metres) --------------------------------------------------------
% Block (i, j) covers [60 i, 60 i + 40] x [60 j, 60 j + 40]; the streets
% between them are 20 m wide.  Heights vary from block to block, so that
% roofs and walls of different heights take part.
heights = [18 25 12 30
           22 14 28 16
           10 26 20 24
           27 15 19 11];
boxes = zeros(16, 6);
for j = 0:3
    for i = 0:3
        boxes(4 * j + i + 1, :) = [60 * i, 60 * i + 40, 60 * j, 60 * j + 40, 0, heights(j + 1, i + 1)];
    end
end
% The transmitter stands in the north-south street between block columns 1
% and 2, beside block row 1.
tx = [110; 80; 10];
% Receivers over the grid and 10 m beyond it, 1.5 m up, where no building
% stands: a receiver in a building has no channel (RAYEVAL_TRACE refuses it).
x = -10:spacing:230;
y = -10:spacing:230;
[gx, gy] = meshgrid(x, y);
inside = false(size(gx));
for b = 1:size(boxes, 1)
    inside = inside | (gx >= boxes(b, 1) & gx <= boxes(b, 2) & gy >= boxes(b, 3) & gy <= boxes(b, 4));
end
cellIndex = find(~inside);
S = numel(cellIndex);
receivers = [gx(cellIndex).'; gy(cellIndex).'; 1.5 * ones(1, S)];

% --- The channel of every receiver in one call -------------------------------
dipole = rayeval_antenna('halfwave', 'V');
% Horizontal polarization with the dipole's pattern in elevation; 0 along
% the axis, where the dipole's pattern is 0 too.
horizontal = rayeval_antenna(@halfwaveHorizontal);
common = {'order', 2, 'ground', 0, 'material', 'concrete', 'groundmaterial', 'medium-dry-ground', ...
          'frequency', frequency, 'txantenna', dipole};
ch = rayeval_trace(boxes, repmat(tx, 1, S), receivers, common{:}, 'rxantenna', dipole);
cross = rayeval_trace(boxes, repmat(tx, 1, S), receivers, common{:}, 'rxantenna', horizontal);

% Power of the paths that get through, summed without phase; a receiver
% that no path reaches gets -Inf dB (10*log10(0)): round a corner or
% behind a building a wave needs more reflections (or diffraction, which
% the specular model leaves out).
power = sum(abs(ch.gain) .^ 2, 1);
powerDb = nan(size(gx));
powerDb(cellIndex) = 10 * log10(power);
crossDb = nan(size(gx));
crossDb(cellIndex) = 10 * log10(sum(abs(cross.gain) .^ 2, 1));
found = sum(ch.order(:) > 0);
through = sum(ch.gain(:) ~= 0);

% --- The pictures -----------------------------------------------------------
% Two pictures of one layout and one colour scale, 60 dB down from the
% strongest receiver: the cross-polar power falls far lower (to nothing
% where no path turns the field), and lower powers take the lowest colour.
% A receiver that paths reach but whose cross-polar power is exactly 0
% (every path in a plane of symmetry) is below the scale, not white.
restore = rayeval_offscreen_graphics(); %#ok<NASGU>
shown = isfinite(powerDb);
highDb = ceil(max(powerDb(shown)) / 10) * 10;
lowDb = highDb - 60;
below = crossDb;
below(crossDb == -Inf & powerDb > -Inf) = lowDb - 1;
file = fullfile(outdir, 'coverage_map.png');
crossFile = fullfile(outdir, 'coverage_cross.png');
where = 'Up to 2 reflections off concrete walls and roofs and a medium dry ground, and the line of sight;';
drawPicture(file, powerDb, x, y, spacing, boxes, tx, lowDb, highDb, ...
            sprintf('Received power at %.1f GHz, vertical half-wave dipoles', frequency / 1e9), ...
            {where, 'the powers of the paths summed, without phase; vertical half-wave dipoles at both ends.'});
drawPicture(crossFile, below, x, y, spacing, boxes, tx, lowDb, highDb, ...
            sprintf('Cross-polar power at %.1f GHz, vertical to horizontal', frequency / 1e9), ...
            {where, sprintf('vertical dipole to a horizontally polarized receiver; %d dB and below: lowest colour.', ...
                            lowDb)});

result = struct('boxes', boxes, 'transmitter', tx, 'x', x, 'y', y, 'receivers', receivers, ...
                'cellIndex', cellIndex, 'ch', ch, 'powerDb', powerDb, 'cross', cross, 'crossDb', crossDb, ...
                'txantenna', dipole, 'rxantenna', dipole, 'crossantenna', horizontal, ...
                'paths', found, 'through', through, 'file', file, 'crossFile', crossFile);
if nargout == 0
    fprintf(['Coverage map: %d receivers every %g m, %d specular paths found, %d cells through ' ...
             '(line of sight included); received power %.1f to %.1f dB\n'], S, spacing, found, through, ...
            min(powerDb(shown)), max(powerDb(shown)));
    fprintf('Wrote %s and %s\n', file, crossFile);
    clear result;
end
end

function F = halfwaveHorizontal(theta, phi) %#ok<INUSD>
% [F_theta; F_phi] of a horizontally polarized antenna with the half-wave
% dipole's pattern in elevation, as RAYEVAL_ANTENNA's 'halfwave' writes it
% (cos(pi/2 cos(theta)) as sin(pi/2 (1 - |cos(theta)|)), which keeps its
% accuracy near the axis, where it is 0).
st = sin(theta);
g = sqrt(1.64) * sin((pi / 2) * ((st .* st) ./ (1 + abs(cos(theta))))) ./ (st + (st == 0));
F = [zeros(size(theta)); g];
end

function drawPicture(file, powerDb, x, y, spacing, boxes, tx, lowDb, highDb, heading, caption)
% One map with its colour scale, key and two lines of caption, 900 x 820
% pixels.
fig = figure('visible', 'off', 'position', [0 0 900 820]);
closeOnFailure = onCleanup(@() rayeval_close_figure(fig)); %#ok<NASGU>
ax = axes('position', [0.09 0.2 0.70 0.70]);
% Drawn as colours, not as indices into the figure's colour map: the
% buildings are grey and a receiver that no path reaches is white, and no
% step of the scale is either.  The buildings are cells of the picture,
% not patches drawn over it, which would wash out its colours in gnuplot.
palette = rayeval_demo_palette(64);
shown = isfinite(powerDb);
step = min(max(floor((powerDb - lowDb) / (highDb - lowDb) * 64) + 1, 1), 64);
step(~shown) = 1;
colours = palette(step(:), :);
grey = [0.62 0.62 0.62];
colours(isnan(powerDb(:)), :) = repmat(grey, sum(isnan(powerDb(:))), 1);
colours(powerDb(:) == -Inf, :) = 1;
image(x, y, reshape(colours, [size(powerDb), 3]));
set(ax, 'ydir', 'normal');
hold on;
for b = 1:size(boxes, 1)
    plot(boxes(b, [1 2 2 1 1]), boxes(b, [3 3 4 4 3]), '-', 'color', [0.25 0.25 0.25]);
    text(mean(boxes(b, 1:2)), mean(boxes(b, 3:4)), sprintf('%d m', boxes(b, 6)), ...
         'horizontalalignment', 'center', 'fontsize', 10, 'color', [0.1 0.1 0.1]);
end
plot(tx(1), tx(2), 'p', 'markersize', 16, 'markerfacecolor', [1 0.2 0.1], 'markeredgecolor', 'k');
hold off;
axis(ax, 'equal');
axis(ax, [x(1) - spacing / 2, x(end) + spacing / 2, y(1) - spacing / 2, y(end) + spacing / 2]);
xlabel(ax, 'x (m)');
ylabel(ax, 'y (m)');
title(ax, heading, 'fontsize', 12);
% The scale beside the map and the key below it, outside the data.
scale = axes('position', [0.84 0.2 0.035 0.70]);
image([0 1], linspace(lowDb, highDb, 64), reshape(palette, [64, 1, 3]));
set(scale, 'ydir', 'normal', 'xtick', [], 'yaxislocation', 'right');
ylabel(scale, 'received / transmitted power (dB)');
key = axes('position', [0.05 0.005 0.9 0.125]);
hold on;
plot(0.03, 0.76, 'p', 'markersize', 14, 'markerfacecolor', [1 0.2 0.1], 'markeredgecolor', 'k');
text(0.06, 0.76, sprintf('transmitter, %g m up', tx(3)), 'fontsize', 10);
fill([0.34 0.38 0.38 0.34], [0.58 0.58 0.94 0.94], grey, 'edgecolor', [0.25 0.25 0.25]);
text(0.40, 0.76, 'building (roof height)', 'fontsize', 10);
fill([0.68 0.72 0.72 0.68], [0.58 0.58 0.94 0.94], [1 1 1], 'edgecolor', [0.25 0.25 0.25]);
text(0.74, 0.76, 'no path gets through', 'fontsize', 10);
% The caption in two lines, each a text of its own (gnuplot takes no text
% of several lines): in one it ran past the right edge of the picture.
text(0.0, 0.33, caption{1}, 'fontsize', 9);
text(0.0, 0.11, caption{2}, 'fontsize', 9);
hold off;
axis(key, [0 1 0 1]);
axis(key, 'off');
print(fig, file, '-dpng', '-S900,820');
close(fig);
clear closeOnFailure;
end

%!test
%! ## A coarse map: the receiver beside the transmitter is the strongest,
%! ## one that no path reaches reads -Inf dB, and the map's cells are
%! ## those RAYEVAL_TRACE's power gives.
%! outdir = tempname ();
%! unwind_protect
%!   r = rayeval_coverage_demo (outdir, 20);
%!   assert (exist (fullfile (outdir, "coverage_map.png"), "file"), 2);
%!   p = 10 * log10 (sum (abs (r.ch.gain) .^ 2, 1));
%!   assert (r.powerDb(r.cellIndex), p(:));
%!   assert (any (isfinite (p)));
%!   assert (all (p(isinf (p)) == -Inf));
%!   d = sqrt (sum ((r.receivers - r.transmitter) .^ 2, 1));
%!   [~, nearest] = min (d);
%!   assert (max (p), p(nearest));
%!   assert (all (isnan (r.powerDb(setdiff (1:numel (r.powerDb), r.cellIndex)))));
%! unwind_protect_cleanup
%!   if (exist (outdir, "dir"))
%!     confirm_recursive_rmdir (false, "local");
%!     rmdir (outdir, "s");
%!   endif
%! end_unwind_protect

%!error <argument 2 \(spacing\)> rayeval_coverage_demo (tempdir (), 0)
