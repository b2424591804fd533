// Reads what the web tests need from a WOFF 1.0 font: its tables, its glyph count and which
// characters its Unicode character map gives a glyph.
import { inflateSync } from 'node:zlib';

export function woffTables(bytes) {
  const buf = Buffer.from(bytes);
  if (buf.toString('latin1', 0, 4) !== 'wOFF') throw new Error('not a WOFF 1.0 font');
  const tables = {};
  for (let i = 0, n = buf.readUInt16BE(12); i < n; i++) {
    const at = 44 + i * 20;
    const tag = buf.toString('latin1', at, at + 4);
    const offset = buf.readUInt32BE(at + 4), packed = buf.readUInt32BE(at + 8), size = buf.readUInt32BE(at + 12);
    const data = buf.subarray(offset, offset + packed);
    tables[tag] = packed < size ? inflateSync(data) : data;
  }
  return tables;
}

export const glyphCount = tables => tables.maxp.readUInt16BE(4);

// The glyph index of each code point, from the Windows Unicode map (format 4, or 12 beyond the BMP).
export function glyphOf(tables) {
  const cmap = tables.cmap;
  const subtables = [];
  for (let i = 0, n = cmap.readUInt16BE(2); i < n; i++) {
    const at = 4 + i * 8;
    subtables.push({ platform: cmap.readUInt16BE(at), encoding: cmap.readUInt16BE(at + 2), offset: cmap.readUInt32BE(at + 4) });
  }
  const pick = subtables.find(s => s.platform === 3 && s.encoding === 10) || subtables.find(s => s.platform === 3 && s.encoding === 1);
  if (!pick) throw new Error('no Windows Unicode character map');
  const t = cmap.subarray(pick.offset);
  const format = t.readUInt16BE(0);
  if (format === 12) {
    const groups = [];
    for (let i = 0, n = t.readUInt32BE(12); i < n; i++) {
      const at = 16 + i * 12;
      groups.push([t.readUInt32BE(at), t.readUInt32BE(at + 4), t.readUInt32BE(at + 8)]);
    }
    return code => { const g = groups.find(([a, b]) => code >= a && code <= b); return g ? g[2] + code - g[0] : 0; };
  }
  if (format !== 4) throw new Error(`character map format ${format}`);
  const segs = t.readUInt16BE(6) / 2;
  const ends = 14, starts = ends + segs * 2 + 2, deltas = starts + segs * 2, ranges = deltas + segs * 2;
  return code => {
    for (let i = 0; i < segs; i++) {
      if (code > t.readUInt16BE(ends + i * 2)) continue;
      const start = t.readUInt16BE(starts + i * 2);
      if (code < start) return 0;
      const delta = t.readInt16BE(deltas + i * 2), range = t.readUInt16BE(ranges + i * 2);
      if (range === 0) return (code + delta) & 0xffff;
      const glyph = t.readUInt16BE(ranges + i * 2 + range + (code - start) * 2);
      return glyph === 0 ? 0 : (glyph + delta) & 0xffff;
    }
    return 0;
  };
}
