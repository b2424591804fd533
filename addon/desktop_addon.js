// Desktop add-on of the Quilvo Accounting window (runs before the page's own scripts).
(function () {
  'use strict';
  if (window.__quilvoWin) return;
  window.__quilvoWin = 1;
})();
