function text = rayeval_name_text(name)
  % A setting's name as a message quotes it, or the class of what came in
  % its place.
  if ischar(name)
    text = ['''' name ''''];
  else
    text = sprintf('of class %s', class(name));
  end
end
