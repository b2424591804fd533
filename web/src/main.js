// Start-up of the receipt collector: bind the page-wide listeners, load the state and the file
// store, show the last page, and greet a first start.
import { S, load } from './store.js';
import { idbOpen } from './idb-store.js';
import { moveToShell } from './move.js';
import { bindIntake, leftOverMessage } from './intake.js';
import { recoverIntake } from './intake-journal.js';
import { warn, warnStay } from './dom.js';
import { bindLeaving } from './leaving.js';
import { bindDesktopDrop } from './desktop-drop.js';
import { setPages, bindFrame, go, render, splash } from './frame.js';
import { pDocs, bindPage, updateDocs } from './receipts.js';
import { pConns } from './connections.js';
import { bindLogoFlip } from './logo-flip.js';

setPages(pDocs, pConns, bindPage, updateDocs);
bindLeaving();
bindIntake();
bindDesktopDrop();
bindFrame();
bindLogoFlip();

(async () => {
  await load();
  await idbOpen();
  // In the background: until a receipt has moved, it is read where it was.
  moveToShell(() => warn('Umzug der Belege angehalten – Speicher voll. Die übrigen Belege bleiben lesbar.'));
  const p = S.settings.view;
  go(p === 'belege' || p === 'quellen' ? p : 'belege');
  if (S.settings.welcomed !== true) splash();
  const { added, lost } = await recoverIntake();
  if (added.length) render();
  // Queued behind a warning of the move, never in its place.
  if (lost.length) warnStay(leftOverMessage(lost), lost);
})();
