// Desktop add-on of the Quilvo Accounting window. Runs in every document of the main frame before the
// document's own scripts: external links and windows go to the default browser, the page's requests
// under /api/ and /.netlify/ go to the host command zp_fetch, and the page is adapted to the desktop.
(function () {
  'use strict';
  if (window.__quilvoWin) return;
  window.__quilvoWin = 1;

  const ZP = '@ZP_ORIGIN@';
  const SITE = 'https://brenvik.de/';
  const VERSION = '1.0.0';
  // The system this build is for, the word the desktop wording uses ("Linux · 1.0.0").
  const PLATFORM = '@PLATFORM@';

  // ---- bridge to the host -------------------------------------------------------------------

  // Looked up on every call; without a host bridge this throws at once, which both callers rely on.
  const inv = (c, a) => window.quilvo.invoke(c, a);

  // The absolute http(s) URL when u leads off this machine, else null.
  const ext = u => {
    let url;
    try { url = new URL(u, location.href); } catch (e) { return null; }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    const host = url.hostname;
    if (host === 'localhost' || host.endsWith('.localhost')) return null;
    return url.href;
  };

  // Fire and forget: a refused or failed open is not the page's business.
  const openExt = u => {
    try { Promise.resolve(inv('opener.open_url', { url: u })).catch(() => {}); } catch (e) { /* no host */ }
  };

  // ---- links and windows --------------------------------------------------------------------

  const pageOpen = window.open;
  window.open = function (u) {
    const target = ext(u);
    if (target) { openExt(target); return null; }
    return pageOpen.apply(window, arguments);
  };

  let desktopRunning = false;
  document.addEventListener('click', e => {
    const t = e.target;
    if (!t || !t.closest) return;
    if (desktopRunning && t.closest('.vkl')) return;  // the logo click takes it
    const a = t.closest('a[href]');
    if (!a) return;
    const target = ext(a.getAttribute('href'));
    if (target && !a.hasAttribute('download')) { e.preventDefault(); openExt(target); }
  }, true);

  // ---- remote requests ----------------------------------------------------------------------

  const REMOTE_PATH = /^\/(api|\.netlify)\//;
  const pageFetch = window.fetch;
  window.fetch = function (input, init) {
    try {
      const text = typeof input === 'string' ? input : (input && input.url) ? input.url : String(input);
      const u = new URL(text, location.href);
      // Scheme, host and port: a custom scheme's URL.origin is opaque, so compare the parts.
      const sameOrigin = u.protocol === location.protocol && u.host === location.host;
      if (sameOrigin && REMOTE_PATH.test(u.pathname)) {
        const o = init || {};
        const method = (o.method || (input && input.method) || 'GET').toUpperCase();
        const body = typeof o.body === 'string' ? o.body : null;
        const headers = {};
        try { new Headers(o.headers || undefined).forEach((v, k) => { headers[k] = v; }); } catch (e) { /* sent without */ }
        return inv('zp_fetch', { url: ZP + u.pathname + u.search, method, body, headers }).then(toResponse);
      }
    } catch (e) { /* not ours to take: the page's own fetch answers */ }
    return pageFetch.apply(this, arguments);
  };

  // Statuses whose response may have no body: the constructor refuses one, even an empty one.
  const NULL_BODY = [204, 205, 304];

  function toResponse(r) {
    if (NULL_BODY.includes(r.status)) return new Response(null, { status: r.status, headers: r.headers });
    const bytes = decodeBody(r.body);
    return new Response(bytes, { status: r.status, headers: r.headers });
  }

  // The engine's own Base64-to-bytes where it has one. It accepts exactly what atob accepts, so
  // what it refuses (or a body that is not a text) goes the long way, which gives atob's error.
  function decodeBody(text) {
    if (typeof text === 'string' && typeof Uint8Array.fromBase64 === 'function') {
      try { return Uint8Array.fromBase64(text); } catch (e) { /* atob below says why */ }
    }
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  // ---- desktop adaptations ------------------------------------------------------------------

  const CSS = [
    '.back,.vk-back,.vk-wa{display:none!important}',
    'body{padding:0!important;background:#1C1C1E!important;background-image:none!important;display:block!important;min-height:100vh}',
    '.win{width:100%!important;max-width:none!important;min-height:100vh;border-radius:0!important;box-shadow:none!important}',
    '.tb .l{display:none!important}',
    '.win{display:flex!important;flex-direction:column}',
    '.win>.body{flex:1}',
    '.vkl{cursor:pointer;display:inline-block;perspective:700px;line-height:0;vertical-align:middle}',
    '.vkl .flip{display:grid;place-items:center start;transform-style:preserve-3d}',
    '.vkl .face{grid-area:1/1;width:auto!important;max-width:none!important}',
    '.vkl .face.mark{justify-self:center;opacity:0}',
    '.vkl.vk-spin .flip{animation:vkspin .85s linear forwards}',
    '.vkl.vk-spin .word{animation:vkhideA .85s linear forwards}',
    '.vkl.vk-spin .mark{animation:vkshowA .85s linear forwards}',
    '.vkl.vk-unspin .flip{animation:vkspinBack .85s linear forwards}',
    '.vkl.vk-unspin .word{animation:vkshowB .85s linear forwards}',
    '.vkl.vk-unspin .mark{animation:vkhideB .85s linear forwards}',
    '@keyframes vkspin{from{transform:rotateY(0)}to{transform:rotateY(360deg)}}',
    '@keyframes vkspinBack{from{transform:rotateY(360deg)}to{transform:rotateY(0)}}',
    '@keyframes vkhideA{0%,24.9%{opacity:1}25%,100%{opacity:0}}',
    '@keyframes vkshowA{0%,24.9%{opacity:0}25%,100%{opacity:1}}',
    '@keyframes vkhideB{0%,74.9%{opacity:1}75%,100%{opacity:0}}',
    '@keyframes vkshowB{0%,74.9%{opacity:0}75%,100%{opacity:1}}',
  ].join('\n');

  // Platform wording of the web pages, rewritten for the desktop app; applied in this order. The
  // rules write the platform word as a mark, and the rules that read the word take the mark as
  // well as a page's own "Windows"; the marks become PLATFORM at the end. So a chain of rules ends
  // as it does where the word is "Windows" ("Version 2.0 · Web · macOS" becomes "Version 2.0 ·
  // Linux"), and a page's own name of this system stays as the page wrote it.
  const wording = mark => [
    [/Version 1\.0(\.[01])?(?![.\d])/g, 'Version 1.0.0'],
    [/(Version [0-9.]+) · (Web|Browser)\b/g, '$1 · ' + mark],
    [/Webversion[.:]\s*/g, ''],
    [/ Die Mac-App [^.]*\./g, ''],
    [/in (diesem|deinem) Browser/g, 'auf diesem PC'],
    [/ im Browser/g, ' in der App'],
    [/ \(Internet oder Browser blockiert die Anfrage\)/g, ' (bitte Internet prüfen)'],
    [/ und Chrome oder Safari nutzen/g, ''],
    [new RegExp('\u00b7 (?:Windows|' + mark + ') \u00b7 macOS', 'g'), '\u00b7 ' + mark],
    [new RegExp('\u00b7 macOS \u00b7 (?:Windows|' + mark + ')', 'g'), '\u00b7 ' + mark],
    [/^(\s*)(Web|Browser|macOS) \u00b7 (\d+\.\d+(\.\d+)?)(\s*)$/, '$1' + mark + ' \u00b7 ' + VERSION + '$5'],
    [/Browser-Version/g, mark + '-Version'],
    [/\s*[^.!?\n]*Mac-App[^.!?\n]*[.!?]/g, ''],
  ];
  // A character of the private use area; a text that holds it gets one it does not hold.
  const MARK = '\ue000';
  const WORDING = wording(MARK);

  function reword(text) {
    let mark = MARK;
    while (text.includes(mark)) mark = String.fromCharCode(mark.charCodeAt(0) + 1);
    const rules = mark === MARK ? WORDING : wording(mark);
    return rules.reduce((s, [re, by]) => s.replace(re, by), text).split(mark).join(PLATFORM);
  }

  function fix(n) {
    const walker = document.createTreeWalker(n, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const before = t.nodeValue;
      const after = reword(before);
      if (after !== before) t.nodeValue = after;
    }
  }

  const DOT_COLOUR = 'rgb(255, 95, 87)';

  function flatten(el) {
    for (const [p, v] of [['border-radius', '0'], ['box-shadow', 'none'], ['max-width', 'none'], ['width', '100%'], ['margin', '0']]) {
      el.style.setProperty(p, v, 'important');
    }
  }

  // Removes a window frame that a page draws itself: its red close dot's group and its rounded box.
  function chrome() {
    try {
      const body = document.body;
      const dots = Array.from(body.querySelectorAll('*')).filter(el =>
        getComputedStyle(el).backgroundColor === DOT_COLOUR && el.getBoundingClientRect().width <= 16);
      for (const dot of dots) {
        const group = dot.parentElement;
        if (group && group.children.length <= 4) group.style.setProperty('display', 'none', 'important');
        for (let el = dot; el && el !== body; el = el.parentElement) {
          const cs = getComputedStyle(el);
          const framed = parseFloat(cs.borderTopLeftRadius) > 0 || cs.boxShadow !== 'none';
          if (framed && el.getBoundingClientRect().width > 500) flatten(el);
        }
      }
      body.style.setProperty('padding', '0', 'important');
      body.style.setProperty('margin', '0', 'important');
    } catch (e) { /* leave the page as it is */ }
  }

  function logoClick(e) {
    const t = e.target;
    if (!t || !t.closest || !t.closest('.vkl')) return;
    e.preventDefault();
    e.stopPropagation();
    openExt(SITE);
  }

  // One audio or video plays at a time.
  function mediaRule(e) {
    const t = e.target;
    if (!t || (t.tagName !== 'AUDIO' && t.tagName !== 'VIDEO')) return;
    document.querySelectorAll('audio,video').forEach(m => { if (m !== t && !m.paused) m.pause(); });
  }

  function isTopWordLogo(img) {
    if (img.closest('.vkl, .f, footer')) return false;
    const r = img.getBoundingClientRect();
    if (!(r.height > 0) || !(r.top < 140)) return false;
    const src = img.getAttribute('src') || '';
    return src.includes('logo-word-white') || (src.startsWith('data:image') && r.width > 3.5 * r.height);
  }

  // Turns a page's top word logo into a logo-flip element, unless the page has one.
  function logoSpin() {
    if (document.querySelector('.vkl')) return;
    const word = Array.from(document.images).find(isTopWordLogo);
    if (!word) return;
    const h = word.getBoundingClientRect().height;
    const src = word.getAttribute('src') || '';
    const mark = document.createElement('img');
    mark.src = src.includes('logo-word-white') ? src.replace('logo-word-white', 'logo-mark-white') : '/assets/logo-mark-white.png';
    mark.alt = '';
    mark.className = 'face mark';
    mark.style.height = h * 0.72 + 'px';
    const vkl = document.createElement('span');
    vkl.className = 'vkl';
    word.parentNode.insertBefore(vkl, word);
    word.classList.add('face', 'word');
    word.style.height = h + 'px';
    const flip = document.createElement('span');
    flip.className = 'flip';
    flip.append(word, mark);
    vkl.append(flip);
    vkl.addEventListener('mouseenter', () => { vkl.classList.remove('vk-unspin'); vkl.classList.add('vk-spin'); });
    vkl.addEventListener('mouseleave', () => {
      if (!vkl.classList.contains('vk-spin')) return;
      vkl.classList.remove('vk-spin');
      void vkl.offsetWidth;  // restarts the animations
      vkl.classList.add('vk-unspin');
    });
  }

  function desktop() {
    desktopRunning = true;
    const style = document.createElement('style');
    style.textContent = CSS;
    document.head.appendChild(style);
    document.querySelectorAll('.chip.b').forEach(chip => {
      if (chip.textContent.includes('Webversion')) chip.textContent = PLATFORM + ' · ' + VERSION;
    });
    fix(document.body);
    new MutationObserver(records => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.nodeType === Node.ELEMENT_NODE) fix(n);
          else if (n.nodeType === Node.TEXT_NODE && n.parentNode) fix(n.parentNode);
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
    chrome();
    setTimeout(chrome, 600);
    document.addEventListener('click', logoClick, true);
    document.addEventListener('play', mediaRule, true);
    logoSpin();
    setTimeout(logoSpin, 800);
    setTimeout(logoSpin, 2500);
    document.addEventListener('click', () => { setTimeout(logoSpin, 300); });
  }

  const startDesktop = () => { if (!window.__quilvoCanvasApp) desktop(); };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startDesktop);
  else startDesktop();
})();
