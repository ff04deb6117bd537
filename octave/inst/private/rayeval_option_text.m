function text = rayeval_option_text(x)
  % A value given for an option, as the messages of the specular front end
  % (rayeval_specular, rayeval_trace) show it: a single number, logical or
  % complex too, by num2str; a text in quotes; anything else by its class
  % and size ('double of size 1 x 2').
  if (isnumeric(x) || islogical(x)) && isscalar(x)
    text = num2str(x);
  elseif ischar(x) && size(x, 1) <= 1
    text = ['''' x ''''];
  else
    text = sprintf('%s of size %s', class(x), rayeval_size_text(size(x)));
  end
end
