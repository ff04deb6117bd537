function A = rayeval_antenna(pattern, polarization, varargin)
% RAYEVAL_ANTENNA  An antenna for the field of every path: pattern, polarization, orientation and elements.
%
%   A = rayeval_antenna(pattern, polarization)
%   A = rayeval_antenna(pattern, polarization, 'orientation', [alpha beta gamma], 'positions', P)
%   A = rayeval_antenna(pattern)
%
%   Describes an antenna of one or more ports as a plain struct (one that a
%   user can save and load; it holds a function handle only when the
%   pattern is one).  The field of a path is carried as a vector from the
%   transmitter's ports to the receiver's: every reflection acts on it as
%   the conventions below say, and the coefficient between two ports is
%   the receiver's pattern dotted with the field that arrives.
%
%   Arguments
%     pattern       the element pattern, in the antenna's local frame
%                   (theta' from the local +z axis, phi' from local +x
%                   toward local +y):
%                   'isotropic'  |F| = 1 in every direction
%                   'dipole'     a short dipole along the local z axis:
%                                F_theta' = sqrt(1.5) sin(theta'), F_phi' = 0
%                   'halfwave'   a half-wave dipole along the local z axis:
%                                F_theta' = sqrt(1.64) cos(pi/2 cos(theta')) / sin(theta'),
%                                F_phi' = 0, and 0 along the axis
%                   'tr38901'    the antenna element of 3GPP TR 38.901
%                                V17.0.0 (2022-03), Table 7.3-1, its
%                                boresight along local +x: in dB, with
%                                theta' and phi' in degrees, phi' in -180..180,
%                                  A_V = -min(12 ((theta' - 90) / 65)^2, 30)
%                                  A_H = -min(12 (phi' / 65)^2, 30)
%                                  A'  = 8 - min(-(A_V + A_H), 30)   (8 dBi peak)
%                                and the field's magnitude sqrt(A') = 10^(A'/20)
%                   a function handle  @(theta, phi) that returns
%                                [F_theta'; F_phi'], a 2 x K double array
%                                (real or complex), for 1 x K rows theta and
%                                phi (radians, local); it gives the whole field
%                                of one port, its polarization included
%                   Names in any case.
%     polarization  how each polarization port takes the pattern: TR 38.901
%                   polarization model 2 (section 7.3, eq. 7.3-4 and
%                   7.3-5), F_theta' = sqrt(A') cos(zeta),
%                   F_phi' = sqrt(A') sin(zeta), for the slant angle zeta:
%                   'V'      zeta = 0: one port, [F_theta'; F_phi'] = sqrt(A') [1; 0]
%                   'H'      zeta = pi/2: one port, sqrt(A') [0; 1]
%                   'cross'  two ports, zeta = +pi/4 and -pi/4: sqrt(A') [1; 1] / sqrt(2)
%                            and sqrt(A') [1; -1] / sqrt(2)
%                   'VH'     two ports, zeta = 0 and pi/2
%                   zeta     a real row of slant angles in radians, one port each
%                   ('V', 'H', 'cross' and 'VH' take the factors 0, 1 and
%                   sqrt(1/2) exactly; a number zeta takes cos(zeta) and
%                   sin(zeta)).  Names in any case.  A dipole's field lies
%                   along its own axis, so 'dipole' and 'halfwave' take 'V'
%                   only (turn them with 'orientation'), and a pattern
%                   function gives its own: for these the polarization may be
%                   left out or [] (a dipole then takes 'V'); for
%                   'isotropic' and 'tr38901' it must be given.
%   Options (name, value; names in any case)
%     'orientation'  [alpha beta gamma], radians (default [0 0 0]): bearing,
%                    downtilt and slant of TR 38.901 section 7.1.  The local
%                    frame turns into the global one by
%                      R = Rz(alpha) Ry(beta) Rx(gamma),
%                      Rz(a) = [cos a, -sin a, 0; sin a, cos a, 0; 0, 0, 1]
%                      Ry(b) = [cos b, 0, sin b; 0, 1, 0; -sin b, 0, cos b]
%                      Rx(g) = [1, 0, 0; 0, cos g, -sin g; 0, sin g, cos g]
%                    so the local boresight +x points along R(:, 1) =
%                    (cos a cos b, sin a cos b, -sin b): a bearing of pi/2
%                    turns it to +y, a positive downtilt points it below the
%                    horizon.  A direction u of the global frame is u' = R' u
%                    in the local one, and the local field vector F' is R F'
%                    in the global one.
%     'positions'    real double, 3 x E: the elements' positions in the
%                    local frame, in metres, relative to the antenna's point
%                    (the start or end of the paths); default [0; 0; 0], one
%                    element.  Every element has the same pattern and
%                    polarizations.
%
%   Result: a struct with the fields
%     pattern        the pattern name in lower case, or the function handle
%     polarization   'V', 'H', 'cross' or 'VH', the slant row, or [] for a
%                    pattern function
%     orientation    double, 1 x 3: [alpha beta gamma]
%     positions      double, 3 x E: as given (local, metres)
%     slant          double, 1 x P: the slant angle zeta of each polarization
%                    port (NaN for a pattern function)
%     polvector      double, 2 x P: [cos(zeta); sin(zeta)] of each
%                    polarization port, the factors of F_theta' and F_phi'
%                    (NaN for a pattern function)
%     rotation       double, 3 x 3: R, local to global, written out as
%                    [ca cb, ca sb sg - sa cg, ca sb cg + sa sg;
%                     sa cb, sa sb sg + ca cg, sa sb cg - ca sg;
%                     -sb,   cb sg,            cb cg]
%                    (ca = cos(alpha), sb = sin(beta), ...)
%     elements       E, the number of elements
%     polarizations  P, the number of polarization ports per element
%     ports          E * P.  Ports are element-major: port (e - 1) P + q is
%                    polarization q of element e.
%
%   Conventions (every function of the field of a path takes them)
%     Frame and angles.  The global frame, in metres, radians and Hz.  A
%     direction u = (sin t cos p, sin t sin p, cos t) has theta = t from
%     +z and phi = p from +x toward +y, and the unit vectors
%       theta_hat(u) = (cos t cos p, cos t sin p, -sin t)
%       phi_hat(u)   = (-sin p, cos p, 0)
%     Along +z and -z, where phi has no value, phi = 0: phi_hat = (0, 1, 0)
%     and theta_hat = (cos t, 0, 0).  The local frame of an antenna has the
%     same forms in its own axes (theta', phi', theta_hat', phi_hat').
%     The ends of a path.  A path leaves the transmitter in direction d
%     (along its first segment) and arrives at the receiver from direction
%     a: the unit vector from the receiver back along its last segment,
%     toward where the wave comes from.  The line of sight has a = -d.
%     Patterns.  An antenna's pattern in the global frame, after its
%     orientation, F(u) = F_theta theta_hat(u) + F_phi phi_hat(u), is R
%     times its local field at u' = R' u: F_t(d) at the transmitter, F_r(a)
%     at the receiver, one per port.
%     Free space.  The field that leaves as F_t(d) arrives scaled by
%       lambda / (4 pi L) * exp(-2i pi L / lambda),  lambda = c / f,
%     L the path length (the sum of its segments' lengths).
%     Reflection.  With the incoming unit vector k, the outgoing k' and
%     the face's outward unit normal n,
%       s = (k x n) / |k x n|,  p = s x k (before),  p' = s x k' (after),
%       the reflected field is R_TE (E . s) s + R_TM (E . p) p',
%     R_TE and R_TM the Fresnel coefficients of the face's material in the
%     sign convention of Recommendation ITU-R P.2040, as RAYEVAL_SPECULAR
%     gives them (its help names the edition of the materials' table; at
%     normal incidence R_TM = -R_TE, and the material metal has nearly
%     TE -1 and TM +1).  At exactly normal incidence (k x n = 0) any
%     s normal to k would do; s = phi_hat(k) is taken.  A constant
%     'reflection' value rho acts as R_TE = rho, R_TM = -rho: the reflected
%     field is then rho times the field at normal incidence, whatever s,
%     and the default -1 is the perfect conductor.
%     Port coefficient.  Between a transmit port and a receive port
%       h = F_r(a) . E   (the plain dot product of the components on
%                         theta_hat(a) and phi_hat(a), no conjugate),
%     E the field that arrives after all interactions, starting from the
%     transmit port's F_t(d).  Since theta_hat(-d) = theta_hat(d) and
%     phi_hat(-d) = -phi_hat(d), in the line of sight V to V gives
%     lambda / (4 pi L) exp(-2i pi L / lambda) and H to H its negative, and
%     of two antennas that face each other a slant zeta at one end matches
%     the slant -zeta at the other.  Over a ground, the ground path of V
%     to V is R_TM times free space (the two-ray model with vertical
%     polarization), H to H -R_TE; off a vertical wall in the horizontal
%     plane V to V is R_TE, H to H -R_TM.
%     Elements.  Element e, at R r_e in the global frame, adds the factor
%       exp(2i pi / lambda (R r_e . d)) at the transmitter,
%       exp(2i pi / lambda (R r_e . a)) at the receiver
%     to its ports: its path is shorter by R r_e . u than the antenna
%     point's (a plane wave across the array).  Where that holds: with D
%     the diameter of the smallest sphere centred on the antenna's point
%     that holds every element (twice the largest |r_e|), an element's
%     exact path length differs from L - R r_e . u by
%     (|r_e|^2 - (R r_e . u)^2) / (2 L) to leading order in D / L, at most
%     D^2 / (8 L): a phase error of at most pi D^2 / (4 lambda L), reached
%     by an element at |r_e| = D / 2 across the path; pi/8 at the
%     far-field distance 2 D^2 / lambda, pi/4 at D^2 / lambda.  The spreading and the
%     directions (and so the pattern and the reflection coefficients) are
%     those of the antenna's point, off by relative amounts of order D / L.
%     For L below a few D^2 / lambda take one single-element antenna at
%     each element's place instead.
%
%   Directivities.  The short dipole's peak is 1.5 (1.76 dBi) and it
%   radiates as much as the isotropic antenna ((1 / 4 pi) times the
%   integral of |F|^2 over the sphere is 1).  The half-wave dipole's peak
%   is 1.64 (2.15 dBi); its directivity is 4 / Cin(2 pi) = 1.6409, so with
%   the factor 1.64 it radiates 1.64 Cin(2 pi) / 4 = 0.99944 of the
%   isotropic antenna's power (Cin(x) = integral of (1 - cos t) / t over
%   0..x; C. A. Balanis, Antenna Theory: Analysis and Design, 4th ed.,
%   2016, sections 4.2 and 4.6).  The TR 38.901 element peaks at 8 dBi
%   (10^0.8 = 6.31) and, as the report defines it, radiates 0.657 of the
%   isotropic antenna's power.
%
%   Errors
%     Every argument and option is checked, with a message that names it,
%     what it must be and what came, for example
%       'rayeval_antenna: pattern 'dipole' takes polarization 'V' only (a dipole's field lies along its axis: turn it with 'orientation'); got 'H'.'
%       'rayeval_antenna: argument 2 (polarization) must be 'V', 'H', 'cross', 'VH' or a real row of slant angles (radians); got 'X'.'
%       'rayeval_antenna: option 'positions' must be a real double 3 x E array (metres, local frame); got double 2 x 3.'
%     A pattern function is called once on three directions, and refused
%     when it fails or does not return a 2 x 3 double array of finite values.
%
%   Example
%     A = rayeval_antenna('tr38901', 'cross', 'orientation', [pi/2 pi/12 0], 'positions', [0 0; -0.025 0.025; 0 0]);
%     ports = A.ports
%     boresight = A.rotation(:, 1)
%
%   Two elements 5 cm apart, each with the +45 and -45 degree slants: 4
%   ports, element-major (ports 1 and 2 are element 1's).  The bearing
%   pi/2 turns the boresight to +y and the downtilt pi/12 points it 15
%   degrees below the horizon: boresight = (0, cos(pi/12), -sin(pi/12)) =
%   (0, 0.9659, -0.2588), within rounding.
%
%   See also RAYEVAL_TRACE, RAYEVAL_SPECULAR.

if nargin < 1
    error('rayeval_antenna:arguments', ...
          'rayeval_antenna: expected a pattern and a polarization, rayeval_antenna(pattern, polarization, ...); got no argument.');
end
[name, handle] = readPattern(pattern);
if nargin < 2
    polarization = [];
end
[polarization, slant, polvector] = readPolarization(polarization, name, handle);
[orientation, positions] = readOptions(varargin);

ca = cos(orientation(1));
sa = sin(orientation(1));
cb = cos(orientation(2));
sb = sin(orientation(2));
cg = cos(orientation(3));
sg = sin(orientation(3));
% The product Rz Ry Rx written out, so that its bits are those of these
% few products and sums in either host, whatever matrix product it has.
rotation = [ca * cb, ca * sb * sg - sa * cg, ca * sb * cg + sa * sg; ...
            sa * cb, sa * sb * sg + ca * cg, sa * sb * cg - ca * sg; ...
            -sb,     cb * sg,                cb * cg];
if ~handle
    pattern = name;
end
E = size(positions, 2);
P = size(slant, 2);
A = struct('pattern', {pattern}, 'polarization', {polarization}, 'orientation', orientation, ...
           'positions', positions, 'slant', slant, 'polvector', polvector, 'rotation', rotation, ...
           'elements', E, 'polarizations', P, 'ports', E * P);
end

function [name, handle] = readPattern(pattern)
names = {'isotropic', 'dipole', 'halfwave', 'tr38901'};
handle = isa(pattern, 'function_handle');
name = '';
if handle
    probePattern(pattern);
    return;
end
if ischar(pattern) && size(pattern, 1) == 1 && any(strcmpi(pattern, names))
    name = lower(pattern);
    return;
end
error('rayeval_antenna:pattern', ...
      ['rayeval_antenna: argument 1 (pattern) must be ''isotropic'', ''dipole'', ''halfwave'', ''tr38901'' ' ...
       'or a function handle @(theta, phi) returning [F_theta; F_phi]; got %s.'], rayeval_row_text(pattern));
end

function probePattern(f)
% A pattern function is called on three directions here, so that one that
% cannot serve fails where the antenna is made, not in the middle of a
% long evaluation.
theta = [pi/2, 1, 2.5];
phi = [0, -2, 3];
try
    F = f(theta, phi);
catch err
    error('rayeval_antenna:pattern', ...
          'rayeval_antenna: argument 1 (pattern): the function failed for 1 x 3 rows theta and phi: %s', err.message);
end
if ~isa(F, 'double') || issparse(F) || ~isequal(size(F), [2 3])
    error('rayeval_antenna:pattern', ...
          ['rayeval_antenna: argument 1 (pattern): the function must return a 2 x K double array ' ...
           '[F_theta; F_phi] for 1 x K rows theta and phi; for K = 3 it returned %s.'], rayeval_row_text(F));
end
if ~all(isfinite(F(:)))
    error('rayeval_antenna:pattern', ...
          'rayeval_antenna: argument 1 (pattern): the function returned values that are not finite for theta = %s, phi = %s.', ...
          mat2str(theta), mat2str(phi));
end
end

function [polarization, slant, polvector] = readPolarization(polarization, name, handle)
r = sqrt(0.5);
if handle
    if ~(isnumeric(polarization) && isempty(polarization))
        error('rayeval_antenna:polarization', ...
              ['rayeval_antenna: a pattern function gives its own polarization, so argument 2 (polarization) ' ...
               'must be [] or left out; got %s.'], rayeval_row_text(polarization));
    end
    polarization = [];
    slant = NaN;
    polvector = [NaN; NaN];
    return;
end
dipole = any(strcmp(name, {'dipole', 'halfwave'}));
if dipole && isnumeric(polarization) && isempty(polarization)
    polarization = 'V';
end
if isnumeric(polarization) && isempty(polarization)
    error('rayeval_antenna:polarization', ...
          ['rayeval_antenna: pattern ''%s'' needs argument 2 (polarization): ''V'', ''H'', ''cross'', ''VH'' ' ...
           'or a real row of slant angles (radians).'], name);
end
if ischar(polarization) && size(polarization, 1) == 1 && any(strcmpi(polarization, {'V', 'H', 'cross', 'VH'}))
    switch lower(polarization)
        case 'v'
            polarization = 'V';
            slant = 0;
            polvector = [1; 0];
        case 'h'
            polarization = 'H';
            slant = pi / 2;
            polvector = [0; 1];
        case 'cross'
            polarization = 'cross';
            slant = [pi / 4, -pi / 4];
            polvector = [r, r; r, -r];
        otherwise
            polarization = 'VH';
            slant = [0, pi / 2];
            polvector = [1, 0; 0, 1];
    end
elseif isa(polarization, 'double') && isreal(polarization) && ~issparse(polarization) ...
       && isvector(polarization) && all(isfinite(polarization))
    polarization = reshape(polarization, 1, []);
    slant = polarization;
    polvector = [cos(slant); sin(slant)];
else
    hint = '';
    if ischar(polarization) && any(strcmpi(polarization, {'orientation', 'positions'}))
        hint = ' (an option name: the polarization comes first, [] where it may be left out)';
    end
    error('rayeval_antenna:polarization', ...
          ['rayeval_antenna: argument 2 (polarization) must be ''V'', ''H'', ''cross'', ''VH'' ' ...
           'or a real row of slant angles (radians); got %s%s.'], rayeval_row_text(polarization), hint);
end
if dipole && ~strcmp(polarization, 'V')
    error('rayeval_antenna:polarization', ...
          ['rayeval_antenna: pattern ''%s'' takes polarization ''V'' only (a dipole''s field lies along its axis: ' ...
           'turn it with ''orientation''); got %s.'], name, rayeval_row_text(polarization));
end
end

function [orientation, positions] = readOptions(args)
orientation = [0 0 0];
positions = [0; 0; 0];
if mod(numel(args), 2) ~= 0
    error('rayeval_antenna:options', ...
          'rayeval_antenna: the options after the polarization come in pairs, name and value; got %d values.', ...
          numel(args));
end
for k = 1:2:numel(args)
    key = args{k};
    value = args{k + 1};
    if ischar(key) && strcmpi(key, 'orientation')
        if ~isa(value, 'double') || ~isreal(value) || issparse(value) || numel(value) ~= 3 ...
           || ~isvector(value) || ~all(isfinite(value))
            error('rayeval_antenna:orientation', ...
                  ['rayeval_antenna: option ''orientation'' must be [alpha beta gamma], three finite real ' ...
                   'doubles (bearing, downtilt, slant in radians); got %s.'], rayeval_row_text(value));
        end
        orientation = reshape(value, 1, 3);
    elseif ischar(key) && strcmpi(key, 'positions')
        if ~isa(value, 'double') || ~isreal(value) || issparse(value) || ndims(value) ~= 2 ...
           || size(value, 1) ~= 3 || size(value, 2) < 1
            error('rayeval_antenna:positions', ...
                  ['rayeval_antenna: option ''positions'' must be a real double 3 x E array ' ...
                   '(metres, local frame); got %s.'], rayeval_row_text(value));
        end
        bad = find(~isfinite(value), 1);
        if ~isempty(bad)
            error('rayeval_antenna:positions', ...
                  'rayeval_antenna: option ''positions'' must be finite; positions(%d, %d) is %s.', ...
                  mod(bad - 1, 3) + 1, ceil(bad / 3), num2str(value(bad)));
        end
        positions = value;
    else
        error('rayeval_antenna:options', ...
              'rayeval_antenna: unknown option %s; known: orientation, positions.', rayeval_name_text(key));
    end
end
end

%!test
%! ## What each pattern and polarization makes: the ports, the slant of
%! ## each polarization port and its factors of F_theta' and F_phi' (the
%! ## named ones exact), element-major counts
%! r = sqrt (0.5);
%! cases = {
%!   {"isotropic", "V"},        "isotropic", "V",     0,            [1; 0]
%!   {"Isotropic", "h"},        "isotropic", "H",     pi/2,         [0; 1]
%!   {"tr38901", "cross"},      "tr38901",   "cross", [pi/4 -pi/4], [r r; r -r]
%!   {"TR38901", "vh"},         "tr38901",   "VH",    [0 pi/2],     [1 0; 0 1]
%!   {"isotropic", [0.2; -1]},  "isotropic", [0.2 -1], [0.2 -1],    [cos(0.2) cos(-1); sin(0.2) sin(-1)]
%!   {"dipole"},                "dipole",    "V",     0,            [1; 0]
%!   {"dipole", []},            "dipole",    "V",     0,            [1; 0]
%!   {"halfwave", "v"},         "halfwave",  "V",     0,            [1; 0]
%! };
%! for k = 1:rows (cases)
%!   A = rayeval_antenna (cases{k, 1}{:});
%!   assert (A.pattern, cases{k, 2});
%!   assert (A.polarization, cases{k, 3});
%!   assert (isequal (A.slant, cases{k, 4}) && isequal (A.polvector, cases{k, 5}), "case %d", k);
%!   assert ([A.elements, A.polarizations, A.ports], [1, columns(cases{k, 4}), columns(cases{k, 4})]);
%!   assert (isequal (A.orientation, [0 0 0]) && isequal (A.positions, [0; 0; 0]));
%!   ## unturned: the rotation is the identity exactly
%!   assert (isequal (A.rotation, eye (3)));
%! endfor
%! A = rayeval_antenna ("isotropic", "cross", "positions", [0 0 0 1; 0 1 0 0; 0 0 2 0]);
%! assert ([A.elements, A.polarizations, A.ports], [4 2 8]);
%! ## a pattern function: one port, its own polarization
%! f = @(t, p) [sin(t); 0 * p];
%! A = rayeval_antenna (f);
%! assert (isequal (A.pattern, f) && isequal (A.polarization, []) && isnan (A.slant) && all (isnan (A.polvector)));
%! assert (A.ports, 1);
%! assert (isequal (rayeval_antenna (f, [], "orientation", [1 2 3]).orientation, [1 2 3]));

%!test
%! ## The rotation is Rz(alpha) Ry(beta) Rx(gamma), a rotation; options in
%! ## any case, the orientation as a column too
%! Rz = @(a) [cos(a) -sin(a) 0; sin(a) cos(a) 0; 0 0 1];
%! Ry = @(b) [cos(b) 0 sin(b); 0 1 0; -sin(b) 0 cos(b)];
%! Rx = @(g) [1 0 0; 0 cos(g) -sin(g); 0 sin(g) cos(g)];
%! for o = [0.3 -0.2 1.1; pi/2 0 0; 0 pi/6 0; 0 0 pi/2; -2.5 1.2 -0.7; 4 -3 2]'
%!   A = rayeval_antenna ("tr38901", "V", "Orientation", o');
%!   assert (A.rotation, Rz (o(1)) * Ry (o(2)) * Rx (o(3)), 4 * eps);
%!   assert (A.rotation' * A.rotation, eye (3), 8 * eps);
%!   assert (det (A.rotation), 1, 8 * eps);
%!   assert (isequal (rayeval_antenna ("tr38901", "V", "ORIENTATION", o).rotation, A.rotation));
%!   assert (isequal (A.orientation, o'));
%! endfor
%! ## downtilt pi/6: the boresight 30 degrees below the horizon
%! A = rayeval_antenna ("tr38901", "V", "orientation", [0 pi/6 0]);
%! assert (atan2 (-A.rotation(3, 1), hypot (A.rotation(1, 1), A.rotation(2, 1))), pi/6, 4 * eps);

%!test
%! ## A plain struct: saved and loaded it is the same, and no field but a
%! ## pattern the user gave is a function handle; made again from its own
%! ## pattern, polarization, orientation and positions it is the same
%! file = [tempname() ".mat"];
%! cleanup = onCleanup (@() unlink (file));
%! for A = {rayeval_antenna("tr38901", "cross", "orientation", [0.1 0.2 0.3], "positions", [0 0; 0 0.05; 0 0]), ...
%!          rayeval_antenna("halfwave"), rayeval_antenna("isotropic", [0.4 -0.4])}
%!   a = A{1};
%!   assert (! any (structfun (@(x) isa (x, "function_handle"), a)));
%!   save ("-mat", file, "a");
%!   back = load (file);
%!   assert (isequal (back.a, a));
%!   assert (isequal (rayeval_antenna (a.pattern, a.polarization, "orientation", a.orientation, "positions", a.positions), a));
%! endfor

%!test
%! ## Bad input: the message names the argument or option, what it must
%! ## be and what came
%! cases = {
%!   {},                                   "arguments",    "^rayeval_antenna: expected a pattern and a polarization, rayeval_antenna\\(pattern, polarization, \\.\\.\\.\\); got no argument\\.$"
%!   {"cone", "V"},                        "pattern",      "^rayeval_antenna: argument 1 \\(pattern\\) must be 'isotropic', 'dipole', 'halfwave', 'tr38901' or a function handle @\\(theta, phi\\) returning \\[F_theta; F_phi\\]; got 'cone'\\.$"
%!   {3, "V"},                             "pattern",      "got 3\\.$"
%!   {["dipole"; "dipole"]},               "pattern",      "got char 2 x 6\\.$"
%!   {"isotropic"},                        "polarization", "^rayeval_antenna: pattern 'isotropic' needs argument 2 \\(polarization\\): 'V', 'H', 'cross', 'VH' or a real row of slant angles \\(radians\\)\\.$"
%!   {"tr38901", []},                      "polarization", "^rayeval_antenna: pattern 'tr38901' needs argument 2"
%!   {"isotropic", "X"},                   "polarization", "^rayeval_antenna: argument 2 \\(polarization\\) must be 'V', 'H', 'cross', 'VH' or a real row of slant angles \\(radians\\); got 'X'\\.$"
%!   {"isotropic", "orientation", [0 0 0]}, "polarization", "got 'orientation' \\(an option name: the polarization comes first, \\[\\] where it may be left out\\)\\.$"
%!   {"isotropic", 1 + 1i},                "polarization", "got complex double 1 x 1\\.$"
%!   {"isotropic", [0 NaN]},               "polarization", "got \\[0 NaN\\]\\.$"
%!   {"isotropic", zeros(2)},              "polarization", "got double 2 x 2\\.$"
%!   {"isotropic", single(0)},             "polarization", "got 0\\.$"
%!   {"dipole", "H"},                      "polarization", "^rayeval_antenna: pattern 'dipole' takes polarization 'V' only \\(a dipole's field lies along its axis: turn it with 'orientation'\\); got 'H'\\.$"
%!   {"halfwave", "cross"},                "polarization", "^rayeval_antenna: pattern 'halfwave' takes polarization 'V' only .*; got 'cross'\\.$"
%!   {"halfwave", 0},                      "polarization", "got 0\\.$"
%!   {@(t, p) [t; p], "V"},                "polarization", "^rayeval_antenna: a pattern function gives its own polarization, so argument 2 \\(polarization\\) must be \\[\\] or left out; got 'V'\\.$"
%!   {@(t, p) t, []},                      "pattern",      "^rayeval_antenna: argument 1 \\(pattern\\): the function must return a 2 x K double array \\[F_theta; F_phi\\] for 1 x K rows theta and phi; for K = 3 it returned \\[1\\.5707963267949 1 2\\.5\\]\\.$"
%!   {@(t, p) single([t; p])},             "pattern",      "for K = 3 it returned single 2 x 3\\.$"
%!   {@(t, p) [t; p] ./ 0},                "pattern",      "^rayeval_antenna: argument 1 \\(pattern\\): the function returned values that are not finite for theta = \\[1\\.5707963267949 1 2\\.5\\], phi = \\[0 -2 3\\]\\.$"
%!   {@(t, p) error ("my pattern broke")}, "pattern",      "^rayeval_antenna: argument 1 \\(pattern\\): the function failed for 1 x 3 rows theta and phi: my pattern broke$"
%!   {"isotropic", "V", "orientation"},    "options",      "^rayeval_antenna: the options after the polarization come in pairs, name and value; got 1 values\\.$"
%!   {"isotropic", "V", "tilt", 1},        "options",      "^rayeval_antenna: unknown option 'tilt'; known: orientation, positions\\.$"
%!   {"isotropic", "V", 2, 1},             "options",      "unknown option of class double"
%!   {"isotropic", "V", "orientation", [1 2]}, "orientation", "^rayeval_antenna: option 'orientation' must be \\[alpha beta gamma\\], three finite real doubles \\(bearing, downtilt, slant in radians\\); got \\[1 2\\]\\.$"
%!   {"isotropic", "V", "orientation", [1 Inf 0]}, "orientation", "got \\[1 Inf 0\\]\\.$"
%!   {"isotropic", "V", "orientation", eye(3)}, "orientation", "got double 3 x 3\\.$"
%!   {"isotropic", "V", "orientation", int8([1 2 3])}, "orientation", "got \\[1 2 3\\]\\.$"
%!   {"isotropic", "V", "positions", zeros(2, 3)}, "positions", "^rayeval_antenna: option 'positions' must be a real double 3 x E array \\(metres, local frame\\); got double 2 x 3\\.$"
%!   {"isotropic", "V", "positions", zeros(3, 0)}, "positions", "got double 3 x 0\\.$"
%!   {"isotropic", "V", "positions", zeros(3, 2, 2)}, "positions", "got double 3 x 2 x 2\\.$"
%!   {"isotropic", "V", "positions", [0 0; 0 NaN; 0 0]}, "positions", "^rayeval_antenna: option 'positions' must be finite; positions\\(2, 2\\) is NaN\\.$"
%!   {"isotropic", "V", "positions", 1i * ones(3, 1)}, "positions", "got complex double 3 x 1\\.$"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_antenna (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (strcmp (err.identifier, ["rayeval_antenna:" cases{k, 2}]), "case %d: %s", k, err.identifier);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor
