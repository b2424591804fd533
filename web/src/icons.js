// The icon set: inline stroke drawings in a 24 × 24 box; their holder gives size and stroke.

const icon = d => `<svg viewBox="0 0 24 24" aria-hidden="true"><path d="${d}"/></svg>`;

export const I = {
  plus: icon('M12 5v14M5 12h14'),
  dl: icon('M12 3v12M7 10l5 5 5-5M5 21h14'),
  left: icon('M15 18l-6-6 6-6'),
  right: icon('M9 18l6-6-6-6'),
  del: icon('M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6'),
};
