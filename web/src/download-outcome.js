// What became of a download the page started. In the desktop window the shell tells the page's top
// frame once the file is saved under its own name or could not be saved; a plain browser tells the
// page nothing, and there a download that was started counts as saved.

const awaitedDownloads = new Map();
// The shell reports a download's start at once; one not started by then never will be.
const START_WAIT_MS = 10000;

function hearDownload(detail) {
  let report;
  try { report = JSON.parse(detail); } catch { return; }
  const w = awaitedDownloads.get(report?.url);
  if (!w) return;  // a download the page is not waiting for (one a frame started, say)
  if (report.phase === 'started') w.started();
  else if (report.phase === 'done') w.finish({ ok: report.ok === true, reason: String(report.reason || '') });
}

// Resolves with { ok, reason } for the download of url, which the caller starts right after.
export function downloadOutcome(url) {
  if (!window.quilvo) return Promise.resolve({ ok: true, reason: '' });
  window.__quilvoDownload ??= hearDownload;
  return new Promise(resolve => {
    const finish = result => {
      clearTimeout(timer);
      awaitedDownloads.delete(url);
      resolve(result);
    };
    const timer = setTimeout(finish, START_WAIT_MS, { ok: false, reason: '' });
    awaitedDownloads.set(url, { started: () => clearTimeout(timer), finish });
  });
}
