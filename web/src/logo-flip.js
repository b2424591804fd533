// The logo in the title bar turns to the symbol while the pointer is on it and back when it leaves.
import { $ } from './dom.js';

export function bindLogoFlip() {
  const el = $('#vkl');
  if (!el) return;
  el.addEventListener('mouseenter', () => {
    if (el.classList.contains('vk-spin')) return;
    el.classList.remove('vk-unspin');
    el.classList.add('vk-spin');
  });
  el.addEventListener('mouseleave', () => {
    if (!el.classList.contains('vk-spin')) return;
    el.classList.remove('vk-spin');
    void el.offsetWidth;  // applies the removal, so the turn back starts from its beginning
    el.classList.add('vk-unspin');
  });
}
