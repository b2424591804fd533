// What a read of a receipt found, as one of four states: its bytes whole, a stored file of another
// size (damaged, have: its size), no file at all (missing), or a file that could not be read
// (unreadable, reason: the shell's short English words).
export const WHOLE = 'whole';
export const DAMAGED = 'damaged';
export const MISSING = 'missing';
export const UNREADABLE = 'unreadable';

export const whole = bytes => ({ state: WHOLE, bytes });
export const damaged = have => ({ state: DAMAGED, have });
export const missing = () => ({ state: MISSING });
export const unreadable = reason => ({ state: UNREADABLE, reason: String(reason || '') });

// Bytes found for a receipt of size (0 when unknown, which skips the check).
export const found = (bytes, size) => (size > 0 && bytes.byteLength !== size ? damaged(bytes.byteLength) : whole(bytes));
