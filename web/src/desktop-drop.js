// Files dropped on the desktop window. The web view gives a page no files on a drop, so the shell
// takes the drop and calls the hook below in the top frame: the drag's enter and leave, then the
// drop with the number of files it brings and its token. The page takes those files through a file
// input of its own, marked with the token, which the shell answers with them at once, so they are
// the engine's own files, read from disk as the intake asks, exactly as chosen files are. They go
// through the collector's own drag and drop listeners, as a browser's drop would. A drop whose
// files cannot be handed over (its input is cancelled, or the shell says it was not taken) is
// named, never lost without a word.
import { warn } from './dom.js';

// The shell answers only an input that accepts this type with the drop's token at its end.
const DROP_INPUT_TYPE = 'application/x-quilvo-drop-';
const LOST = 'Die abgelegten Dateien konnten nicht übernommen werden – bitte erneut ablegen.';

function dragEvent(type, files) {
  const data = new DataTransfer();
  for (const f of files) data.items.add(f);
  return new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data });
}

// While the drag is over the window, its files are not known yet; one stands in for them so the
// drag carries the type "Files".
const PLACEHOLDER = [new File([], 'drag')];

// The drops already taken or named, by token: the shell may say "lost" after the input was
// cancelled, and the user hears of each drop once.
const settled = new Set();

function settle(token) {
  if (settled.has(token)) return false;
  settled.add(token);
  return true;
}

function lost(token) {
  if (!settle(token)) return;
  document.dispatchEvent(dragEvent('drop', []));  // the drop zone goes dark, nothing is added
  warn(LOST);
}

// Must click before it returns: the shell answers only the file input that the hook opens.
function takeDroppedFiles(token) {
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.hidden = true;
  input.accept = DROP_INPUT_TYPE + token;
  input.addEventListener('change', () => {
    input.remove();
    settle(token);
    document.dispatchEvent(dragEvent('drop', Array.from(input.files || [])));
  });
  input.addEventListener('cancel', () => {
    input.remove();
    lost(token);
  });
  document.body.append(input);
  input.click();
}

export function bindDesktopDrop() {
  window.__quilvoDesktopDrop = detail => {
    const { phase, files = 0, token = '' } = JSON.parse(detail);
    if (phase === 'enter') document.dispatchEvent(dragEvent('dragenter', PLACEHOLDER));
    else if (phase === 'leave') document.dispatchEvent(dragEvent('dragleave', []));
    else if (phase === 'drop' && files > 0) takeDroppedFiles(String(token));
    else if (phase === 'drop') document.dispatchEvent(dragEvent('drop', []));
    else if (phase === 'lost') lost(String(token));
  };
}
