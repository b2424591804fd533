// Leaving the page: what the page holds is written before it goes. A browser tells the page by
// "pagehide"; the desktop window, whose closing ends the page without one, calls the hook below
// and waits for its answer before it goes.
import { save } from './store.js';
import { leaveIntake } from './intake.js';

export function bindLeaving() {
  addEventListener('pagehide', () => save(true));
  window.__quilvoBeforeClose = async () => {
    await leaveIntake();
    save(true);
    return true;
  };
}
