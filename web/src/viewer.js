// Viewer: one receipt's file in a dialog. Images (SVG too) go into an img, which runs no script and
// loads nothing; PDFs go to the web view's own viewer. Every other file becomes a white page of our
// own in a frame without script, whose policy lets nothing load from outside: text decoded as text,
// XML laid out one element per line, HTML with everything that could lead off the page taken out.
import { $, esc } from './dom.js';
import { getFile } from './files.js';
import { WHOLE, DAMAGED, UNREADABLE } from './read-state.js';
import { dialog } from './frame.js';
import { kb } from './store.js';

// What the viewer says of a stored file whose size is not its receipt's (have bytes of size). Two
// sizes that read alike as labels are told in bytes.
export function damagedText(have, size) {
  let a = have > 0 ? kb(have) : '0 KB', b = kb(size);
  if (a === b) [a, b] = [have, size].map(n => n.toLocaleString('de-DE') + ' Bytes');
  return `Die Datei ist beschädigt – ${a} ${have < size ? 'von' : 'statt'} ${b} vorhanden.`;
}

// The shell's short English reason why a file could not be read, in the person's words.
const REASONS = { 'not permitted': 'keine Berechtigung', 'disk error': 'Lesefehler des Datenträgers', 'not a regular file': 'keine gewöhnliche Datei' };

export function unreadableText(reason) {
  return `Die Datei konnte nicht gelesen werden – ${REASONS[reason] || 'unbekannter Fehler'}.`;
}

// What the viewer says instead of a receipt's content: an example's hint, or why its file cannot be shown.
function noFileText(d, read) {
  if (d.ex) return 'Das ist ein Beispiel. Zieh eine echte Rechnung rein, dann siehst du sie hier.';
  if (read.state === DAMAGED) return damagedText(read.have, d.size);
  if (read.state === UNREADABLE) return unreadableText(read.reason);
  return 'Die Datei wurde nicht gefunden.';
}

// How a file is shown: 'image', 'pdf', 'html', 'xml' or 'text'. A file without a type is known by
// its name's ending.
export function viewerKind(type, name = '') {
  const t = String(type).toLowerCase();
  const ext = t ? '' : (/\.(\w+)$/.exec(String(name)) || ['', ''])[1].toLowerCase();
  if (t.startsWith('image/')) return 'image';
  if (t === 'application/pdf' || ext === 'pdf') return 'pdf';
  if (t === 'text/html' || t === 'application/xhtml+xml' || ext === 'html' || ext === 'htm') return 'html';
  if (t === 'text/xml' || t === 'application/xml' || t.endsWith('+xml') || ext === 'xml') return 'xml';
  return 'text';
}

// The framed page's own rules: nothing from outside loads, no script runs, no form is sent;
// pictures and fonts written into the document itself still show.
const VIEW_POLICY = "default-src 'none'; img-src data:; media-src data:; font-src data:; style-src 'unsafe-inline'; form-action 'none'";
// A frame without a ground of its own shows the web view's dark window colour, so the page brings
// its white ground and dark text; a receipt's own styles come later and win.
const VIEW_HEAD = '<meta charset="utf-8">' +
  `<meta http-equiv="Content-Security-Policy" content="${VIEW_POLICY}">` +
  '<style>:root{color-scheme:light;background:#fff;color:#181818}</style>';
const TEXT_STYLE = '<style>pre{margin:0;padding:16px 18px;white-space:pre-wrap;overflow-wrap:anywhere;' +
  'font:12px/1.5 ui-monospace,"DejaVu Sans Mono",Menlo,Consolas,monospace;tab-size:4}</style>';

// The charset that the file names for itself in its first bytes, if any.
function declaredCharset(bytes, pattern) {
  const head = new TextDecoder('windows-1252').decode(bytes.subarray(0, 1024));
  return (pattern.exec(head) || [])[1] || '';
}

// Text of a file: a byte-order mark or a declared charset first, else UTF-8, and a file that is
// not valid UTF-8 as the Western charset of older programs, so no letter is lost.
export function decodeText(buf, declared = '') {
  const b = new Uint8Array(buf);
  if (b[0] === 0xFF && b[1] === 0xFE) return new TextDecoder('utf-16le').decode(b);
  if (b[0] === 0xFE && b[1] === 0xFF) return new TextDecoder('utf-16be').decode(b);
  if (b[0] === 0xEF && b[1] === 0xBB && b[2] === 0xBF) return new TextDecoder('utf-8').decode(b);
  if (declared) {
    try {
      const dec = new TextDecoder(declared);
      if (dec.encoding !== 'utf-8') return dec.decode(b);
    } catch { /* a charset no decoder knows: judged by the bytes */ }
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(b);
  } catch {
    return new TextDecoder('windows-1252').decode(b);
  }
}

const textPage = text => `<!DOCTYPE html>${VIEW_HEAD}${TEXT_STYLE}<pre>${esc(text)}</pre>`;

const xmlEsc = s => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const xmlInline = n => n.nodeType === Node.CDATA_SECTION_NODE ? `<![CDATA[${n.data}]]>` : xmlEsc(n.data);

function xmlLines(parent, depth, out) {
  const pad = '  '.repeat(depth);
  for (const n of parent.childNodes) {
    if (n.nodeType === Node.ELEMENT_NODE) {
      const open = '<' + n.nodeName + Array.from(n.attributes, a => ` ${a.name}="${xmlEsc(a.value).replace(/"/g, '&quot;')}"`).join('');
      const kids = Array.from(n.childNodes).filter(c => c.nodeType !== Node.TEXT_NODE || c.data.trim());
      if (!kids.length) out.push(`${pad}${open}/>`);
      else if (kids.every(c => c.nodeType === Node.TEXT_NODE || c.nodeType === Node.CDATA_SECTION_NODE)) {
        out.push(`${pad}${open}>${Array.from(n.childNodes, xmlInline).join('').trim()}</${n.nodeName}>`);
      } else {
        out.push(`${pad}${open}>`);
        xmlLines(n, depth + 1, out);
        out.push(`${pad}</${n.nodeName}>`);
      }
    } else if (n.nodeType === Node.TEXT_NODE) {
      if (n.data.trim()) out.push(pad + xmlEsc(n.data.trim()));
    } else if (n.nodeType === Node.CDATA_SECTION_NODE) {
      out.push(pad + xmlInline(n));
    } else if (n.nodeType === Node.COMMENT_NODE) {
      out.push(`${pad}<!--${n.data}-->`);
    } else if (n.nodeType === Node.PROCESSING_INSTRUCTION_NODE) {
      out.push(`${pad}<?${n.target} ${n.data}?>`);
    } else if (n.nodeType === Node.DOCUMENT_TYPE_NODE) {
      out.push(new XMLSerializer().serializeToString(n));
    }
  }
}

// XML laid out one element per line, indented by depth, an element holding only a value on one
// line with it. XML that does not parse is shown as it stands.
export function xmlLayout(text) {
  try {
    const doc = new DOMParser().parseFromString(text, 'application/xml');
    if (doc.getElementsByTagNameNS('http://www.w3.org/1999/xhtml', 'parsererror').length) return text;
    const decl = /^\uFEFF?\s*(<\?xml\s[^>]*\?>)/.exec(text);
    const out = decl ? [decl[1]] : [];
    xmlLines(doc, 0, out);
    return out.join('\n');
  } catch {
    return text;
  }
}

const XLINK = 'http://www.w3.org/1999/xlink';
const MATHML = 'http://www.w3.org/1998/Math/MathML';

// An HTML receipt as a page that cannot lead anywhere: parsed without running or loading anything,
// then stripped of links, refreshes, frames, embedded objects and outside style sheets, and headed
// by the page rules above. What it shows stays.
export function htmlPage(text) {
  const doc = new DOMParser().parseFromString(text, 'text/html');
  doc.querySelectorAll('meta[http-equiv], meta[charset], link, iframe, frame, object, embed').forEach(el => el.remove());
  doc.querySelectorAll('animate, set').forEach(el => {
    if (/href$/i.test(el.getAttribute('attributeName') || '')) el.remove();
  });
  const linking = [...doc.querySelectorAll('a, area'), ...doc.getElementsByTagNameNS(MATHML, '*')];
  for (const el of linking) {
    el.removeAttribute('href');
    el.removeAttributeNS(XLINK, 'href');
  }
  doc.head.insertAdjacentHTML('afterbegin', VIEW_HEAD);
  const doctype = doc.doctype ? new XMLSerializer().serializeToString(doc.doctype) : '';
  return doctype + doc.documentElement.outerHTML;
}

// The page the frame shows for a file that is neither an image nor a PDF.
export function framedPage(kind, buf) {
  const bytes = new Uint8Array(buf);
  if (kind === 'html') return htmlPage(decodeText(bytes, declaredCharset(bytes, /<meta[^>]*?charset\s*=\s*["']?\s*([\w.:-]+)/i)));
  const text = decodeText(bytes, kind === 'xml' ? declaredCharset(bytes, /^\s*<\?xml[^>]*?encoding\s*=\s*["']([\w.:-]+)/) : '');
  return textPage(kind === 'xml' ? xmlLayout(text) : text);
}

let vUrl = null;

export async function viewDoc(d) {
  const read = d.ex ? { state: null } : await getFile(d.id, d.size);
  const buf = read.state === WHOLE ? read.bytes : null;
  let body;
  if (!buf) {
    body = `<div class="empty">${noFileText(d, read)}</div>`;
  } else {
    if (vUrl) URL.revokeObjectURL(vUrl);
    const kind = viewerKind(d.type, d.name);
    const type = d.type || (kind === 'pdf' ? 'application/pdf' : '');
    const blob = kind === 'image' || kind === 'pdf' ? new Blob([buf], { type })
      : new Blob([framedPage(kind, buf)], { type: 'text/html;charset=utf-8' });
    vUrl = URL.createObjectURL(blob);
    body = kind === 'image' ? `<img alt="" src="${vUrl}">`
      : `<iframe title="Beleg"${kind === 'pdf' ? '' : ' sandbox=""'} src="${vUrl}"></iframe>`;
  }
  dialog(`<div class="hd"><span>${esc(d.name)}</span><button class="btn" data-x>Schließen</button></div>` +
    `<div id="vb" class="vb${buf ? '' : ' none'}">${body}</div>`,
    (ov, close) => $('[data-x]', ov).addEventListener('click', close), 'viewer');
}
