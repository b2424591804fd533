// Small helpers for the web benchmarks: medians and a uniform result line.

export const median = xs => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

export function report(name, value, floor, target) {
  const ratio = value / floor;
  console.log(`${name}: ${value.toFixed(1)} ms vs floor ${floor.toFixed(1)} ms, ratio ${ratio.toFixed(2)}x (target ${target})`);
  return ratio;
}
