function text = rayeval_size_text(dims)
  % Extents as the helpers' messages give them: '2 x 3 x 4'.
  text = sprintf('%d x ', dims);
  text = text(1:end - 3);
end
