// Sizes the page and the window's receipt store must agree on, in one place: the shell's side of
// them is checked against these by a test.

// A put goes to the shell in parts of this size (the shell takes parts of up to 16 MiB).
export const PART = 8 << 20;

// A large receipt is read back in parts of READ_PART, READS_AT_ONCE on their way: measured for
// 40 MiB, as fast as IndexedDB from 2 MiB x 8 on, while one 8 MiB part after the other takes twice
// as long.
export const READ_PART = 2 << 20;
export const READS_AT_ONCE = 8;

// Small receipts (up to SMALL_READ) are read many to a request: at most READS_IN_ONE reads and
// SMALL_BATCH bytes, so several requests still overlap. The shell reads at most 8 MiB per request.
export const SMALL_READ = 128 << 10;
export const READS_IN_ONE = 64;
export const SMALL_BATCH = 1 << 20;

// The export reads as many ahead as one request takes when they are small, at most 16 MiB.
export const READ_AHEAD = READS_IN_ONE;
export const READ_AHEAD_BYTES = 16 << 20;
