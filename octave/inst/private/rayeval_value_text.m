function text = rayeval_value_text(x)
  % A short account of a value for a message: the value itself when it is
  % a text or a short real row of numbers, otherwise its class and size.
  if ischar(x) && size(x, 1) <= 1
    text = ['''' x ''''];
  elseif isnumeric(x) && isreal(x) && ~issparse(x) && numel(x) >= 1 && numel(x) <= 4 && ndims(x) == 2
    text = mat2str(double(x));
  else
    text = [rayeval_class_text(x) ' ' rayeval_size_text(size(x))];
  end
end
