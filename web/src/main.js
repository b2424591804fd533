// Start-up of the receipt collector: bind the page-wide listeners, load the state and the file
// store, show the last page, and greet a first start.
import { S, load } from './store.js';
import { idbOpen, moveToShell } from './files.js';
import { bindIntake } from './intake.js';
import { bindLeaving } from './leaving.js';
import { bindDesktopDrop } from './desktop-drop.js';
import { setPages, bindFrame, go, splash } from './frame.js';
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
  moveToShell();  // in the background: until a receipt has moved, it is read where it was
  const p = S.settings.view;
  go(p === 'belege' || p === 'quellen' ? p : 'belege');
  if (S.settings.welcomed !== true) splash();
})();
