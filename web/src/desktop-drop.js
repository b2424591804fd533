// Files dropped on the desktop window. The web view gives a page no files on a drop, so the shell
// takes the drop and calls the hook below in the top frame: the drag's enter and leave, then the
// dropped files, each with a one-time address of its bytes. They go through the collector's own drag
// and drop listeners, as a browser's drop would.

// Its bytes are read when the intake asks for them, one file after the other, as a browser reads
// a dropped file from disk.
class DroppedFile extends File {
  #url;
  #size;
  constructor({ name, type, size, lastModified, url }) {
    super([], name, { type, lastModified });
    this.#url = url;
    this.#size = size;
  }
  get size() {
    return this.#size;
  }
  // The shell hands the bytes over in parts, one after the other, until an empty one.
  async arrayBuffer() {
    let whole = new Uint8Array(this.#size);
    let offset = 0;
    for (;;) {
      const answer = await fetch(`${this.#url}/${offset}`);
      if (!answer.ok) throw new Error(`${this.name} cannot be read`);
      const part = new Uint8Array(await answer.arrayBuffer());
      if (!part.length) break;
      if (offset + part.length > whole.length) {
        const grown = new Uint8Array(Math.max(whole.length * 2, offset + part.length));
        grown.set(whole.subarray(0, offset));
        whole = grown;
      }
      whole.set(part, offset);
      offset += part.length;
    }
    return offset === whole.length ? whole.buffer : whole.buffer.slice(0, offset);
  }
}

function dragEvent(type, files) {
  const data = new DataTransfer();
  for (const f of files) data.items.add(f);
  return new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data });
}

// While the drag is over the window, its files are not known yet; one stands in for them so the
// drag carries the type "Files".
const PLACEHOLDER = [new File([], 'drag')];

export function bindDesktopDrop() {
  window.__quilvoDesktopDrop = detail => {
    const { phase, files = [] } = JSON.parse(detail);
    if (phase === 'enter') document.dispatchEvent(dragEvent('dragenter', PLACEHOLDER));
    else if (phase === 'leave') document.dispatchEvent(dragEvent('dragleave', []));
    else if (phase === 'drop') document.dispatchEvent(dragEvent('drop', files.map(f => new DroppedFile(f))));
  };
}
