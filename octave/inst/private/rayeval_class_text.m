function text = rayeval_class_text(x)
  % The class of X as the helpers' messages name it: 'single',
  % 'complex double', 'sparse double'.
  text = class(x);
  if isnumeric(x) && ~isreal(x)
    text = ['complex ' text];
  end
  if issparse(x)
    text = ['sparse ' text];
  end
end
