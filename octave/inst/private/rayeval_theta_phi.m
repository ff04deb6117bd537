function [t, p] = rayeval_theta_phi(u)
% [t, p] = rayeval_theta_phi(u): theta_hat(u) and phi_hat(u) of unit
% directions u (3 x K), as RAYEVAL_ANTENNA defines them,
%   theta_hat = (cos t cos p, cos t sin p, -sin t),  phi_hat = (-sin p, cos p, 0),
% formed without trigonometric calls; phi = 0 along the z axis.  One
% function for the transfer through reflections and through edges, so
% that both take the same bases.
r = sqrt(u(1, :) .* u(1, :) + u(2, :) .* u(2, :));
c = u(1, :) ./ r;
s = u(2, :) ./ r;
pole = r == 0;
c(pole) = 1;
s(pole) = 0;
t = [u(3, :) .* c; u(3, :) .* s; -r];
p = [-s; c; zeros(size(r))];
end
