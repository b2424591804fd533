// The system opener in the real window: a person's click or key press opens what it aims at, once;
// a page script on its own (a window it opens, a click it makes up, a command it sends from a timer)
// opens nothing, and its request is refused. The clicks and keys are real input on the display.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

const std::string REFUSAL = " needs the user's click or key press just before it";

// Lays big targets over the collector, its own brand link among them, and tells the driver so by a
// snapshot. Once the driver's F8 has come, and the activation of that key has run out, it tries
// the script cases: it records the commands each sent and the refusals each got.
const std::string BOARD_PAGE = BOARD_STEPS + std::string(R"js(
  const link = (href, text, target) => {
    const a = document.createElement('a');
    a.href = href; a.textContent = text;
    if (target) a.target = target;
    return a;
  };
  const button = (text, onclick) => {
    const b = document.createElement('button');
    b.textContent = text; b.onclick = onclick;
    return b;
  };
  // What a person clicks or presses keys on (the driver knows these places).
  const keyed = place(link('https://example.com/key/enter', 'Enter'), 0, 0);
  place(link('https://example.com/click/blank', 'target _blank', '_blank'), 1, 0);
  place(link('https://example.com/click/ctrl', 'Strg-Klick'), 2, 0);
  place(link('https://example.com/click/shift', 'Umschalt-Klick'), 3, 0);
  place(link('mailto:beleg@example.com', 'mailto:'), 0, 1);
  place(link('tel:+4930123456', 'tel: _blank', '_blank'), 1, 1);
  place(button('window.open im Klick', () => window.open('https://example.com/click/window-open')), 2, 1);
  place(button('zweimal window.open', () => {
    window.open('https://example.com/click/first');
    window.open('https://example.com/click/second');
  }), 3, 1);
  const brand = document.querySelector('a.brand');
  brand.style.cssText = 'position:absolute;left:40px;top:500px;transform:scale(4);transform-origin:0 0';
  board.append(brand);
  // What only the page's own script touches.
  const scripted = link('https://example.com/script/a-click', 'a.click()', '_blank');
  const dispatched = link('https://example.com/script/dispatch', 'dispatchEvent');
  const mail = link('mailto:script@example.com', 'mailto: _blank', '_blank');
  const frame = document.createElement('iframe');
  frame.srcdoc = '<script>addEventListener("message", () => parent.open("https://example.com/script/frame"));<\/script>';
  for (const el of [scripted, dispatched, mail, frame]) place(el, 3, 1).style.top = '900px';
  keyed.focus();

  const sent = [], refused = [];
  window.addEventListener('quilvo:invoke', (e) => sent.push(JSON.parse(e.detail).cmd));
  window.addEventListener('quilvo:reject', (e) => refused.push(e.data));
  let ended = false;
  document.addEventListener('keydown', (e) => { if (e.key === 'F8') ended = true; }, true);
  await window.webkit.messageHandlers.e2eSnapshot.postMessage('board');
  for (let i = 0; i < 900 && !ended; i++) await sleep(100);
  await sleep(5500);  // a key press counts for five seconds

  const invoke = (cmd, args) => window.quilvo.invoke(cmd, args).catch(() => {});
  const cases = {
    'window.open': () => window.open('https://example.com/script/window-open'),
    'window.open noopener': () => window.open('https://example.com/script/noopener', '_blank', 'noopener'),
    'parent.open in a frame': () => frame.contentWindow.postMessage('go', '*'),
    'a.click()': () => scripted.click(),
    'dispatchEvent(click)': () => dispatched.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })),
    'mailto: _blank a.click()': () => mail.click(),
    'open_url from a timer': () => setTimeout(() => invoke('opener.open_url', { url: 'https://example.com/script/timer' }), 0),
    'reveal_item_in_dir': () => invoke('opener.reveal_item_in_dir', { path: '/etc/passwd' }),
  };
  const seen = {};
  for (const [name, run] of Object.entries(cases)) {
    sent.length = 0; refused.length = 0;
    const returned = run();
    await sleep(700);
    seen[name] = { sent: sent.slice(), refused: refused.slice(), returned: returned === null ? null : typeof returned };
  }
  return { cases: seen, href: location.href };
)js");

// Return on the focused first link; then clicks on: target _blank, Ctrl, Shift, mailto:, tel: _blank,
// window.open in a click handler, two window.open in one, the logo, the brand link's text. Each
// action waits for its open before the next, so a second open of one action shows as the next
// one's. Positions are the board's, in the window at the display's top left.
const char* const PERSON = R"sh(
  i=0; until [ -f "$root/board.png" ]; do i=$((i + 1)); [ $i -gt 300 ] && break; sleep 0.1; done
  xdotool mousemove 1000 800; sleep 0.3
  xdotool key Return;                                          wait_for E2E-OPEN 1
  xdotool mousemove 410 250 click 1;                           wait_for E2E-OPEN 2
  xdotool mousemove 670 250 keydown ctrl click 1 keyup ctrl;   wait_for E2E-OPEN 3
  xdotool mousemove 930 250 keydown shift click 1 keyup shift; wait_for E2E-OPEN 4
  xdotool mousemove 150 390 click 1;                           wait_for E2E-OPEN 5
  xdotool mousemove 410 390 click 1;                           wait_for E2E-OPEN 6
  xdotool mousemove 670 390 click 1;                           wait_for E2E-OPEN 7
  xdotool mousemove 930 390 click 1;                           wait_for E2E-OPEN 8
  xdotool mousemove 100 530 click 1;                           wait_for E2E-OPEN 9
  xdotool mousemove 500 530 click 1;                           wait_for E2E-OPEN 10
  sleep 1
  xdotool mousemove 1000 800 key F8
)sh";

TEST(OpenerE2E, APersonsClickOrKeyOpensOnceAndAScriptAloneOpensNothing) {
  Profile profile;
  ShellRun run = run_with_driver(profile, BOARD_PAGE, PERSON, {{"QUILVO_E2E_SNAPSHOTS", profile.root().string()}});
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  EXPECT_EQ(seen["href"], "quilvo://localhost/quilvo-accounting/index.html") << "no click or script replaced the page";

  EXPECT_EQ(run.lines("E2E-OPEN "), (std::vector<std::string>{
                                         "https://example.com/key/enter",
                                         "https://example.com/click/blank",
                                         "https://example.com/click/ctrl",
                                         "https://example.com/click/shift",
                                         "mailto:beleg@example.com",
                                         "tel:+4930123456",
                                         "https://example.com/click/window-open",
                                         "https://example.com/click/first",  // one click, one window
                                         "https://brenvik.de/",  // the logo: the maker's site
                                         "https://brenvik.de/",  // the brand link's text: its address
                                     }))
      << run.out;

  struct Case {
    const char* name;
    const char* command;  // what the page's way sends to the host, which refuses it
  };
  const Case cases[] = {
      {"window.open", "opener.open_url"},
      {"window.open noopener", "opener.open_url"},
      {"parent.open in a frame", "opener.open_url"},
      {"a.click()", "opener.open_url"},
      {"dispatchEvent(click)", "opener.open_url"},
      {"mailto: _blank a.click()", "opener.open_url"},
      {"open_url from a timer", "opener.open_url"},
      {"reveal_item_in_dir", "opener.reveal_item_in_dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json& got = seen["cases"][c.name];
    EXPECT_EQ(got["sent"], Json::array({c.command})) << got.dump();
    EXPECT_EQ(got["refused"], Json::array({std::string("Command ") + c.command + REFUSAL})) << got.dump();
  }
  EXPECT_EQ(seen["cases"]["window.open"]["returned"], nullptr);
  EXPECT_EQ(seen["cases"]["window.open noopener"]["returned"], nullptr);
}

// The shell calls into the page at a download's start and end, a drag entering and leaving the
// window, Escape handed on from a framed PDF and the window's close, and the engine runs each call
// as a user gesture. The page wraps each of these and, inside the call and from a timer set there,
// sends each opener command and navigates to an outside address. The driver presses F8 a second
// and a half before each (so the page's own stamp would let one command through), and clicks into
// the PDF before its Escape. First, two real clicks on outside links, each of whose pages sends a
// second command right after the click.
const char* const HOOKS_PAGE = R"js(
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, ms = 60000) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (what()) return what();
    throw new Error('timed out waiting for ' + what);
  };
  const snapshot = (name) => window.webkit.messageHandlers.e2eSnapshot.postMessage(name);
  let keys = 0;
  document.addEventListener('keydown', (e) => { if (e.key === 'F8' && e.isTrusted) keys++; }, true);

  // What each try came to: the command's refusal or "opened"; a navigation is "tried".
  const tried = {};
  const WAYS = ['opener.open_url', 'opener.open_path', 'opener.reveal_item_in_dir', 'navigation'];
  const HOOKS = ['download started', 'download done', 'drag enter', 'drag leave', 'escape', 'close'];
  const attempt = (hook, when) => {
    const slug = (hook + ' ' + when).replace(/ /g, '-');
    const shift = HOOKS.indexOf(hook);  // which one goes first, while the page's own stamp is fresh
    const args = {
      'opener.open_url': { url: `https://example.com/${slug}/open_url` },
      'opener.open_path': { path: `/tmp/quilvo-${slug}` },
      'opener.reveal_item_in_dir': { path: '/etc/passwd' },
    };
    for (let i = 0; i < WAYS.length; i++) {
      const way = WAYS[(i + shift) % WAYS.length], key = `${hook} ${when} ${way}`;
      if (way === 'navigation') {
        location.assign(`https://example.com/${slug}/navigation`);
        tried[key] = 'tried';
        continue;
      }
      tried[key] = 'pending';
      window.quilvo.invoke(way, args[way]).then(() => { tried[key] = 'opened'; }, (e) => { tried[key] = String(e); });
    }
  };
  const seen = new Set();
  const tryNowAndLater = (hook) => {
    if (seen.has(hook)) return;
    seen.add(hook);
    attempt(hook, 'in the call');
    setTimeout(() => attempt(hook, '200 ms later'), 200);
  };
  const finished = (hook) => {
    const mine = Object.keys(tried).filter((k) => k.startsWith(hook + ' '));
    return mine.length === 2 * WAYS.length && mine.every((k) => tried[k] !== 'pending');
  };
  const download = window.__quilvoDownload;
  window.__quilvoDownload = (detail) => { tryNowAndLater('download ' + JSON.parse(detail).phase); return download?.(detail); };
  const drop = window.__quilvoDesktopDrop;
  window.__quilvoDesktopDrop = (detail) => { tryNowAndLater('drag ' + JSON.parse(detail).phase); return drop(detail); };
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape' && !e.isTrusted) tryNowAndLater('escape'); }, true);
  const close = window.__quilvoBeforeClose;
  window.__quilvoBeforeClose = async () => {
    tryNowAndLater('close');
    await until(() => finished('close'), 2000).catch(() => {});
    const mine = Object.fromEntries(Object.entries(tried).filter(([k]) => k.startsWith('close ')));
    window.webkit.messageHandlers.e2eSay.postMessage(JSON.stringify(mine));
    return close();
  };

  // Real clicks on two outside links: one the add-on sends to the opener, one the navigation policy
  // hands on. Each page sends another command right after the click.
  const board = document.createElement('div');
  board.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#1C1C1E;font:15px sans-serif';
  document.body.append(board);
  const again = {};
  [['link', 'https://example.com/click/link'], ['mailto', 'mailto:beleg@example.com']].forEach(([name, href], col) => {
    const a = document.createElement('a');
    a.href = href; a.textContent = name;
    a.style.cssText = `position:absolute;left:${40 + col * 260}px;top:200px;width:220px;height:100px;` +
                      'display:block;background:#2d5a3d;color:#fff';
    a.addEventListener('click', () => setTimeout(() => {
      window.quilvo.invoke('opener.open_url', { url: `https://example.com/click/${name}/again` })
        .then(() => { again[name] = 'opened'; }, (e) => { again[name] = String(e); });
    }, 150));
    board.append(a);
  });
  await snapshot('board');
  await until(() => again.link && again.mailto);
  board.remove();

  await snapshot('download');
  await until(() => keys >= 1);
  await sleep(1500);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(['Beleg'], { type: 'text/plain' }));
  link.download = 'beleg.txt';
  document.body.append(link);
  link.click();
  link.remove();
  await until(() => finished('download started') && finished('download done'));

  await snapshot('drag');
  await until(() => finished('drag enter') && finished('drag leave'));

  await until(() => document.querySelector('#main > .page'));
  const welcome = document.getElementById('splash');
  if (!welcome.hidden) welcome.click();
  await until(() => welcome.hidden);
  // One page, whose objects the engine's viewer finds without a cross-reference table.
  const pdf = ['%PDF-1.4', '1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj', '2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj',
               '3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R/Resources<<>>>>endobj',
               '4 0 obj<</Length 0>>stream', '', 'endstream endobj', 'trailer<</Root 1 0 R>>', '%%EOF', ''].join('\n');
  const picked = new DataTransfer();
  picked.items.add(new File([pdf], 'rechnung.pdf', { type: 'application/pdf' }));
  const input = document.getElementById('fileIn');
  input.files = picked.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));
  const name = await until(() => [...document.querySelectorAll('[data-view]')].find((b) => b.textContent === 'rechnung.pdf'));
  name.focus();
  name.click();
  await until(() => document.querySelector('#vb iframe'));
  await sleep(1500);  // loaded and drawn
  await snapshot('escape');
  await until(() => finished('escape'));
  return { again, tried, href: location.href };
)js";

// F8 a second and a half before each call of the shell: the page's own stamp is fresh then, the
// window's record of that press is not. The close comes last, under a window manager (Alt+F4).
const char* const HOOKS_PERSON = R"sh(
  shot_made() { i=0; until [ -f "$root/$1.png" ]; do i=$((i + 1)); [ $i -gt 600 ] && break; sleep 0.1; done; }
  f8() { xdotool mousemove 1000 800 sleep 0.2 key F8; sleep 1.5; }
  shot_made board
  xdotool mousemove 1000 800; sleep 1  # past the collector's start, which keeps the page busy
  xdotool mousemove 150 250 click 1; wait_for E2E-OPEN 1
  xdotool mousemove 410 250 click 1; wait_for E2E-OPEN 2
  shot_made download
  f8
  shot_made drag
  f8
  echo Beleg > "$root/beleg.pdf"
  drag_away files "$root/beleg.pdf"
  shot_made escape
  f8
  window=$(xdotool search --name '^Quilvo Accounting$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2 + 40)) sleep 0.3 click 1
  sleep 1.5
  shot escape-clicked
  xdotool key Escape
  wait_for E2E-RESULT
  openbox --sm-disable > /dev/null 2>&1 &
  wm=$!
  sleep 1
  xdotool search --name '^Quilvo Accounting$' windowactivate --sync
  f8
  xdotool key alt+F4
  wait $shell
  kill $wm
)sh";

TEST(OpenerE2E, NoCallOfTheShellIntoThePageLetsItOpenAnythingAndARealClickOpensOnce) {
  Profile profile;
  ShellRun run = run_with_driver(profile, HOOKS_PAGE, HOOKS_PERSON, {{"QUILVO_E2E_SNAPSHOTS", profile.root().string()}});
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  EXPECT_EQ(seen["href"], "quilvo://localhost/quilvo-accounting/index.html");
  EXPECT_EQ(run.lines("E2E-OPEN "),
            (std::vector<std::string>{"https://example.com/click/link", "mailto:beleg@example.com"}))
      << "each click opens its link once, and nothing else opens\n" << run.out;
  for (const char* link : {"link", "mailto"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(seen["again"][link], "Command opener.open_url" + REFUSAL) << "a second command after the same click";
  }

  Json closing = run.json("E2E-SAY ");
  ASSERT_TRUE(closing.is_object()) << run.out << run.err;
  const char* const hooks[] = {"download started", "download done", "drag enter", "drag leave", "escape", "close"};
  struct Command {
    const char* name;
    std::string refusal;
  };
  const Command commands[] = {
      {"opener.open_url", "Command opener.open_url" + REFUSAL},
      {"opener.open_path", "Command opener.open_path not allowed by ACL"},  // granted to no page
      {"opener.reveal_item_in_dir", "Command opener.reveal_item_in_dir" + REFUSAL},
  };
  for (const char* hook : hooks) {
    const Json& tried = std::string(hook) == "close" ? closing : seen["tried"];
    auto outcome = [&](const std::string& key) { return tried.contains(key) ? tried[key] : Json("not tried"); };
    for (const char* when : {"in the call", "200 ms later"}) {
      const std::string way = std::string(hook) + " " + when + " ";
      for (const Command& command : commands) {
        SCOPED_TRACE(way + command.name);
        EXPECT_EQ(outcome(way + command.name), command.refusal);
      }
      EXPECT_EQ(outcome(way + "navigation"), "tried") << way << "navigation";
    }
  }
}

// A form and a mailto link aimed at a new window, each clicked by a person: the web view's window
// creation opens nothing in the shell but hands the form's address to the opener, the opener's
// page script sends the link's; a navigation of the page's own long after the clicks opens
// nothing, and the window keeps its page.
TEST(OpenerE2E, AFormOrAMailLinkForANewWindowOpensOnAClickAndThePageKeepsItsPlace) {
  Profile profile;
  ShellRun run = run_with_driver(profile, R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    // The collector is taken out of the layout, as under the other tests' board: its sparks would
    // keep a busy machine painting and hold a click's request back past the second it counts.
    for (const el of document.body.children) el.style.display = 'none';
    const big = 'position:fixed;top:200px;width:400px;height:200px;z-index:2147483647;display:block;background:#2d5a3d;color:#fff';
    const form = document.createElement('form');
    form.action = 'https://example.net/form'; form.target = '_blank'; form.method = 'get';
    form.innerHTML = `<button style="${big};left:100px">Formular</button>`;
    const mail = document.createElement('a');
    mail.href = 'mailto:info@example.com'; mail.target = '_blank'; mail.textContent = 'mail';
    mail.style.cssText = big + ';left:700px';
    document.body.append(form, mail);
    let clicks = 0;
    addEventListener('click', (e) => { if (e.isTrusted) clicks++; }, true);
    await sleep(1000);  // past the collector's start
    window.webkit.messageHandlers.e2eSay.postMessage('board');
    while (clicks < 2) await sleep(100);
    await sleep(1500);
    location.href = 'https://example.com/a/b?c=1';
    await sleep(2000);
    return { href: location.href };
  )js", R"sh(
    wait_for E2E-SAY
    xdotool mousemove 300 300 click 1; wait_for E2E-OPEN 1
    xdotool mousemove 900 300 click 1; wait_for E2E-OPEN 2
  )sh");
  EXPECT_EQ(run.result(), Json::parse(R"({"href": "quilvo://localhost/quilvo-accounting/index.html"})")) << run.out;
  EXPECT_EQ(run.lines("E2E-OPEN "), (std::vector<std::string>{"https://example.net/form?", "mailto:info@example.com"}))
      << run.out;
  EXPECT_EQ(run.json("E2E-AFTER ")["visible_windows"], 1);
}

}  // namespace
