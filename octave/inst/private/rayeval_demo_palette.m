function palette = rayeval_demo_palette(n)
% RAYEVAL_DEMO_PALETTE  The colour scale of the demonstrations' pictures.
%
%   palette = rayeval_demo_palette(n)
%
%   N colours (n x 3) from dark blue (weak) through teal and green to
%   yellow (strong): no step of the scale is white or grey, which the
%   pictures keep for empty bins and buildings.
anchors = [0.18 0.05 0.35
           0.20 0.30 0.60
           0.12 0.56 0.56
           0.35 0.78 0.38
           0.99 0.91 0.15];
at = linspace(0, 1, size(anchors, 1));
palette = [interp1(at, anchors(:, 1), linspace(0, 1, n)).', ...
           interp1(at, anchors(:, 2), linspace(0, 1, n)).', ...
           interp1(at, anchors(:, 3), linspace(0, 1, n)).'];
end
