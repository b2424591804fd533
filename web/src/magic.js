// Particle effect of the main buttons; the page calls it after every render and dialog.

export function applyMagic() {}
