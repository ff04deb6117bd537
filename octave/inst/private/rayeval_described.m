function text = rayeval_described(x)
  % What came, as the helpers' messages say it: 'cell of size 2 x 3',
  % 'complex double of size 1 x 2'.
  text = sprintf('%s of size %s', rayeval_class_text(x), rayeval_size_text(size(x)));
end
