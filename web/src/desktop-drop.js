// Files dropped on the desktop window. The web view gives a page no files on a drop, so the shell
// takes the drop and calls the hook below in the top frame: the drag's enter and leave, then the
// drop with the number of files it brings. The page takes those files through a file input of its
// own, which the shell answers with them at once, so they are the engine's own files, read from
// disk as the intake asks, exactly as chosen files are. They go through the collector's own drag
// and drop listeners, as a browser's drop would.

function dragEvent(type, files) {
  const data = new DataTransfer();
  for (const f of files) data.items.add(f);
  return new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data });
}

// While the drag is over the window, its files are not known yet; one stands in for them so the
// drag carries the type "Files".
const PLACEHOLDER = [new File([], 'drag')];

// Must click before it returns: the shell answers only the file input that the hook opens.
function takeDroppedFiles() {
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.hidden = true;
  const done = () => input.remove();
  input.addEventListener('change', () => {
    done();
    document.dispatchEvent(dragEvent('drop', Array.from(input.files || [])));
  });
  input.addEventListener('cancel', done);
  document.body.append(input);
  input.click();
}

export function bindDesktopDrop() {
  window.__quilvoDesktopDrop = detail => {
    const { phase, files = 0 } = JSON.parse(detail);
    if (phase === 'enter') document.dispatchEvent(dragEvent('dragenter', PLACEHOLDER));
    else if (phase === 'leave') document.dispatchEvent(dragEvent('dragleave', []));
    else if (phase === 'drop' && files > 0) takeDroppedFiles();
    else if (phase === 'drop') document.dispatchEvent(dragEvent('drop', []));
  };
}
