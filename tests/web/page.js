// Shared by the browser tests and the page measurements: the built page served on the loopback,
// Debian's headless Chromium driven by puppeteer-core, and the page's own hooks (pre.js).
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const pageDir = process.env.QUOBI_WEB_DIR || path.join(__dirname, '..', '..', 'build', 'web');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};

/** Serves the page folder on 127.0.0.1 (a free port); resolves to { server, url }. */
function serve() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(pageDir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(pageDir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': contentTypes[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

/** Debian's browser: the headless shell, else the full one (QUOBI_CHROMIUM overrides). */
function chromiumPath() {
  const candidates = [process.env.QUOBI_CHROMIUM, '/usr/bin/chromium-headless-shell',
                      '/usr/bin/chromium'].filter(Boolean);
  const found = candidates.find((candidate) => fs.existsSync(candidate));
  if (!found) throw new Error('no Chromium: install chromium-headless-shell (scripts/setup-web.sh)');
  return found;
}

/** A fresh browser with a profile of its own; `close()` also removes the profile. */
async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quobi-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
                // The music starts without a tap, so that the tests can hear it stop.
                '--autoplay-policy=no-user-gesture-required'];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: false, // the flags above say it: puppeteer's own choice would add another
    args,
    ignoreDefaultArgs: ['--user-data-dir'],
    defaultViewport: null,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

/** Polls `fn` in the page until it returns a truthy value; that value. */
async function waitFor(page, fn, arg, timeoutMs = 30000, what = 'the page') {
  const handle = await page.waitForFunction(fn, { timeout: timeoutMs, polling: 50 }, arg)
    .catch((error) => { throw new Error(`timed out waiting for ${what}: ${error.message}`); });
  return handle.jsonValue();
}

/** The runner's dump of the game in the page. */
function dump(page) {
  return page.evaluate(() => Module.quobiDump());
}

/** The first node (depth first) of the dump's scene for which `test` holds. */
function findNode(node, test) {
  if (test(node)) return node;
  for (const child of node.children) {
    const found = findNode(child, test);
    if (found) return found;
  }
  return null;
}

/** Clicks design point (x, y) (the touch space) with the mouse. */
async function clickDesign(page, x, y) {
  const at = await page.evaluate((px, py) => {
    const canvasPoint = Module.quobiToCanvas(px, py);
    return [canvasPoint[0] / window.devicePixelRatio, canvasPoint[1] / window.devicePixelRatio];
  }, x, y);
  await page.mouse.click(at[0], at[1]);
}

/** Clicks the centre of board cell (row, col), row 0 at the bottom. */
async function clickCell(page, row, col) {
  const at = await page.evaluate((r, c) => {
    const canvasPoint = Module.quobiCellToCanvas(r, c);
    return [canvasPoint[0] / window.devicePixelRatio, canvasPoint[1] / window.devicePixelRatio];
  }, row, col);
  if (at[0] < 0) throw new Error('no board to click');
  await page.mouse.click(at[0], at[1]);
}

/** Drags from design point (x, y) onto the centre of board cell (row, col): a prop's use. */
async function dragToCell(page, x, y, row, col) {
  const points = await page.evaluate((px, py, r, c) => {
    const from = Module.quobiToCanvas(px, py);
    const to = Module.quobiCellToCanvas(r, c);
    const ratio = window.devicePixelRatio;
    return [from[0] / ratio, from[1] / ratio, to[0] / ratio, to[1] / ratio];
  }, x, y, row, col);
  await page.mouse.move(points[0], points[1]);
  await page.mouse.down();
  await page.mouse.move(points[2], points[3], { steps: 8 });
  await page.mouse.up();
}

/** The groups of two or more same-kind neighbours on the dumped board, largest first (ties: the
 *  lowest cell first), as a tap selects them: the game's search never steps into the top row,
 *  nor sideways along it, so groups are started below it. */
function groups(play) {
  const width = play.gridWidth;
  const height = play.gridHeight;
  const highestStep = width * (height - 1) - 1;
  const lastColourKind = 4;
  const seen = new Array(width * height).fill(false);
  const found = [];
  for (let start = 0; start <= highestStep; ++start) {
    // Animals and props (kinds past the four or five colours) form no group.
    if (seen[start] || play.grid[start] < 0 || play.grid[start] > lastColourKind) continue;
    const kind = play.grid[start];
    const cells = [];
    const stack = [start];
    seen[start] = true;
    while (stack.length > 0) {
      const cell = stack.pop();
      cells.push(cell);
      const row = Math.floor(cell / width);
      const col = cell % width;
      const next = [];
      if (row > 0) next.push(cell - width);
      if (cell + width <= highestStep) next.push(cell + width);
      if (col < width - 1 && cell + 1 <= highestStep) next.push(cell + 1);
      if (col > 0) next.push(cell - 1);
      for (const other of next) {
        if (!seen[other] && play.grid[other] === kind) {
          seen[other] = true;
          stack.push(other);
        }
      }
    }
    if (cells.length >= 2) found.push(cells);
  }
  found.sort((a, b) => b.length - a.length || a[0] - b[0]);
  return found.map((cells) => cells.map((cell) => ({ row: Math.floor(cell / width),
                                                      col: cell % width })));
}

/** Where every piece of the board is drawn now. */
function piecePositions(node, out = []) {
  if (node.type === 'QuobiSprite') out.push(node.worldX, node.worldY, node.opacity);
  for (const child of node.children) piecePositions(child, out);
  return out;
}

/** Waits until the board takes touches and neither it nor any piece on it moves for a few
 *  polls; its dump. */
async function settledBoard(page, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  let last = '';
  let same = 0;
  while (Date.now() < until) {
    const state = await dump(page);
    const play = state.play;
    if (play && play.touchEnabled && !play.marked.some(Boolean)) {
      const key = JSON.stringify([play.grid, play.score, piecePositions(state.scene)]);
      same = key === last ? same + 1 : 0;
      last = key;
      if (same >= 3) return state;
    } else {
      same = 0;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('the board did not settle');
}

/** Opens the page in a `width` x `height` CSS pixel viewport at `ratio` device pixels a CSS one;
 *  records console errors and uncaught exceptions in `errors`. */
async function openPage(browser, url, errors, width = 400, height = 640, ratio = 1) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: ratio });
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => errors.push(`page: ${error.message}`));
  page.on('requestfailed', (request) => errors.push(`request: ${request.url()}`));
  await page.goto(url);
  await waitFor(page, () => typeof Module !== 'undefined' && Module.quobiReady === true, null,
                30000, 'the game to start');
  return page;
}

/** Waits for the main menu with the cross-fade from the loading scene over (the stage delivers
 *  no touch during a transition, 0.5 s of game time); the game time then. */
async function waitForMenu(page, timeoutMs = 40000) {
  const shown = await waitFor(page, () => {
    const state = Module.quobiDump();
    return state.scene.children.some((child) => child.type === 'HelloWorld') ? state.time : null;
  }, null, timeoutMs, 'the main menu');
  return waitFor(page, (since) => {
    const state = Module.quobiDump();
    return state.time > since + 0.6 ? state.time : null;
  }, shown, 5000, 'the end of the cross-fade');
}

/** Shows (`hidden` false) or hides the page's window, as a player switching away does. */
async function setHidden(page, hidden) {
  const session = await page.createCDPSession();
  const { windowId } = await session.send('Browser.getWindowForTarget');
  await session.send('Browser.setWindowBounds',
                     { windowId, bounds: { windowState: hidden ? 'minimized' : 'normal' } });
  await session.detach();
  await waitFor(page, (state) => document.visibilityState === state, hidden ? 'hidden' : 'visible',
                5000, hidden ? 'a hidden page' : 'a visible page');
}

module.exports = {
  serve, launch, waitFor, dump, findNode, clickDesign, clickCell, dragToCell, groups, settledBoard,
  openPage,
  waitForMenu, setHidden, pageDir,
};
