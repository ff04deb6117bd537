function a = rayeval_direction_angles(d)
  % Azimuth and elevation, in radians, of the directions d (3 x n), as the
  % columns of an n x 2 array: atan2(dy, dx) and atan2(dz, hypot(dx, dy)).
  % Each angle depends on its own direction alone, so any arrangement of
  % the same directions gives the same bits.
  a = [atan2(d(2, :), d(1, :)).', atan2(d(3, :), hypot(d(1, :), d(2, :))).'];
end
