// Connections page ("Verbindungen"): how each source's receipts get in, and which sources the
// monthly check asks for.
import { S, save, SOURCES } from './store.js';

export const CONNS = {
  datev: { label: 'Nur mit DATEV-Freigabe', cls: 'miss', text: 'DATEV lässt fremde Apps nur als zertifizierten Partner rein. Darum: Auswertungen in DATEV Unternehmen online herunterladen und hier reinziehen.' },
  ostrel: { label: 'Export fertig', cls: 'info', text: '„Monat exportieren“ macht ein ZIP pro Monat, sortiert nach Quelle – fertig zum Hochladen bei Ostrel.' },
  mail: { label: 'Automatisch möglich', cls: 'ok', text: 'Rechnungen hängen meist als PDF an Mails. Einfach aus Apple Mail auf Quilvo Accounting ziehen – oder später automatisch aus dem Postfach.' },
  amazon: { label: 'Keine Schnittstelle', cls: 'miss', text: 'Normales Amazon hat keine Rechnungs-Schnittstelle. Tipp: Bei Amazon Business kann man Rechnungen automatisch per Mail schicken lassen – dann laufen sie über E-Mail mit rein.' },
  sumup: { label: 'Schnittstelle vorhanden', cls: 'ok', text: 'SumUp hat eine Schnittstelle (eine automatische Verbindung zwischen zwei Programmen). Rechnungen und Zahlungen lassen sich damit automatisch abholen. Bis dahin: PDFs aus SumUp hier reinziehen.' },
  revolut: { label: 'Schnittstelle vorhanden', cls: 'ok', text: 'Im Quilvo Dashboard schon verbunden. Kontoauszüge als PDF aus Revolut Business laden und hier reinziehen.' },
  other: { label: 'Manuell', cls: 'info', text: 'Alles, was keiner Quelle zugeordnet ist. Die Quelle lässt sich bei jedem Beleg ändern.' },
};

// The texts are the application's own constants, so they go in unescaped.
export function pConns() {
  const req = S.settings.req;
  const cards = SOURCES.map(s => {
    const c = CONNS[s.id];
    return `<div class="card conn"><header><i class="dot" style="background:${s.color}"></i>${s.name}` +
      `<span class="pill ${c.cls}">${c.label}</span></header><p>${c.text}</p>` +
      `<label class="req"><input type="checkbox" data-req="${s.id}"${req.includes(s.id) ? ' checked' : ''}>` +
      ` Im Monats-Check jeden Monat abfragen</label></div>`;
  }).join('');
  return `<div class="ph"><div class="t"><small>Woher die Belege kommen</small><h1>verbindungen</h1></div></div>` +
    `<div class="conns">${cards}</div>`;
}

// Checking rebuilds the list in table order (dropping unknown ids); unchecking only removes.
export function nextReq(req, id, on) {
  return on ? SOURCES.map(s => s.id).filter(x => x === id || req.includes(x)) : req.filter(x => x !== id);
}

export function onReqChange(box) {
  S.settings.req = nextReq(S.settings.req, box.dataset.req, box.checked);
  save();
}
