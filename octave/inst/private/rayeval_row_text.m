function text = rayeval_row_text(x)
  % A short account of a value for a message, as RAYEVAL_VALUE_TEXT gives
  % it for a text or a row: the value itself when it is a text or a real
  % row of at most four numbers.  Any other array, a short matrix too, by
  % its class and size ('int8 2 x 2'), which says more than its values
  % where a size or class was refused.
  if ischar(x) || (ndims(x) == 2 && size(x, 1) == 1)
    text = rayeval_value_text(x);
  else
    text = [rayeval_class_text(x) ' ' rayeval_size_text(size(x))];
  end
end
