// The built page (scripts/build-web.sh) in Debian's headless Chromium: it loads cleanly, goes
// from the loading scene to the menu and into level 1, takes clicks as touches, keeps its
// progress across a reload, pauses its music while hidden, answers the host calls (notices,
// purchases), follows a resize, and a level is won by clicks alone.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const {
  serve, launch, waitFor, dump, findNode, clickDesign, clickCell, groups, settledBoard,
  openPage,
  waitForMenu, setHidden,
} = require('./page');

// A phone's shape and pixel ratio: the canvas has twice the CSS pixels.
const width = 400;
const height = 640;
const ratio = 2;

let server;
let url;
let browser;
let page;
const errors = [];

before(async () => {
  ({ server, url } = await serve());
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

/** Taps PLAY in the menu and waits for the board; the number of the level it opens. */
async function tapPlay() {
  const state = await dump(page);
  const play = findNode(state.scene, (node) => node.type === 'MenuItemImage' && node.tag === 100);
  assert.ok(play, 'the menu has its PLAY button');
  await clickDesign(page, play.worldX, play.worldY);
  return waitFor(page, () => {
    const p = Module.quobiDump().play;
    return p ? p.levelIndex + 1 : null;
  }, null, 20000, 'the play scene');
}

/** Clicks `cell` until `done` (evaluated in the page with `arg`) holds: the board may still be
 *  covered (the level's goal panel) or filling when it looks still. */
async function clickCellUntil(cell, done, arg, what) {
  for (let attempt = 0; attempt < 15; ++attempt) {
    await clickCell(page, cell.row, cell.col);
    const result = await waitFor(page, done, arg, 1000, what).catch(() => null);
    if (result !== null) return result;
  }
  throw new Error(`clicking cell ${cell.row} ${cell.col} never gave ${what}`);
}

/** Selects the group at `cell` with one click and removes it with a second; the score after. */
async function removeGroupAt(cell) {
  const before = await settledBoard(page);
  const group = groups(before.play).find(
      (cells) => cells.some((c) => c.row === cell.row && c.col === cell.col));
  assert.ok(group, `a group at cell ${cell.row} ${cell.col} (score ${before.play.score})`);
  const selected = await clickCellUntil(
    cell, () => Module.quobiDump().play.marked.filter(Boolean).length, null, 'a selected group');
  assert.equal(selected, group.length, 'the whole group is selected');
  await clickCell(page, cell.row, cell.col);
  return waitFor(page, (score) => {
    const p = Module.quobiDump().play;
    return p && p.score !== score ? p.score : null;
  }, before.play.score, 10000, 'the score to change');
}

/** The taps with which the level tool's beam (no props) wins the first level from its start. */
function plannedMoves() {
  const root = path.resolve(__dirname, '..', '..');
  const tool = process.env.QUOBI_LEVELS_TOOL ||
               path.join(root, 'build', 'debug', 'tools', 'quobiland-levels');
  const level = path.join(root, 'assets', 'res', 'XML', '001.xml');
  const out = execFileSync(tool, ['solve', level, 'beam', '24', '--no-props', '--moves'],
                           { encoding: 'utf8' });
  assert.match(out, /won/, out);
  return [...out.matchAll(/^\s*tap (\d+),(\d+)$/gm)].map(
      (m) => ({ row: Number(m[1]), col: Number(m[2]) }));
}

const moves = plannedMoves();

test('the page loads without a console error and its canvas has the device pixels', async () => {
  page = await openPage(browser, url, errors, width, height, ratio);
  const size = await page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
  assert.deepEqual(size, [width * ratio, height * ratio]);
  await waitFor(page, () => Module.quobiPage.firstFrameMs !== null, null, 20000, 'a first frame');
  assert.deepEqual(errors, []);
});

test('the loading scene hands over to the menu', async () => {
  const first = await dump(page);
  assert.ok(findNode(first.scene, (node) => node.type === 'loadingSence'),
            'the page starts with the loading scene');
  await waitForMenu(page);
  assert.deepEqual(errors, []);
});

test('a hidden page pauses the music and a shown one resumes it', async () => {
  await waitFor(page, () => Module.quobiAudio.audible(), null, 20000, 'the menu music');
  await setHidden(page, true);
  assert.equal(await page.evaluate(() => Module.quobiAudio.audible()), false);
  await waitFor(page, () => Module.quobiAudio.context.state === 'suspended', null, 5000,
                'the audio to be suspended');
  const hiddenLog = (await dump(page)).log.map((line) => line.text);
  assert.ok(hiddenLog.includes('web: page hidden, the game goes to the background'));
  await setHidden(page, false);
  await waitFor(page, () => Module.quobiAudio.audible(), null, 5000, 'the music back');
  assert.deepEqual(errors, []);
});

test('PLAY opens level 1', async () => {
  assert.equal(await tapPlay(), 1);
});

test('two clicks remove a group and the score changes', async () => {
  const score = await removeGroupAt(moves[0]);
  assert.ok(score > 0, `the score went up (${score})`);
  assert.deepEqual(errors, []);
});

test('level 1 is won by clicks alone', async () => {
  // The rest of the planned taps, each group clicked twice; the target is reached before the
  // board runs dry, so no prop is needed. The win stores the next level.
  for (const cell of moves.slice(1)) {
    await removeGroupAt(cell).catch(async (error) => {
      // The last move ends the level: the board stops taking touches before it settles again.
      const after = await dump(page);
      if (!(after.play && after.play.overStarted) && after.settings.curLevel !== 1) throw error;
    });
  }
  await waitFor(page, () => Module.quobiDump().settings.curLevel === 1, null, 30000,
                'the win to be stored');
  assert.deepEqual(errors, []);
});

test('a reload keeps the saved progress', async () => {
  const saved = await dump(page);
  await page.evaluate(() => Module._quobi_web_flush());
  await waitFor(page, () => !Module.quobiPage.saving && Module.quobiPage.saves > 0, null, 10000,
                'the settings to be stored');
  await page.reload();
  await waitFor(page, () => typeof Module !== 'undefined' && Module.quobiReady === true, null,
                30000, 'the game to start again');
  const after = await dump(page);
  for (const key of ['curLevel', 'curScore', 'bestscore', 'bomb', 'rocket', 'colorful']) {
    assert.equal(after.settings[key], saved.settings[key], `"${key}" kept`);
  }
  assert.equal(after.settings.curLevel, 1);
  assert.deepEqual(errors, []);
});

test('a phone-only button reaches the page host through JNI and shows a notice', async () => {
  await waitForMenu(page);
  const state = await dump(page);
  const ranking = findNode(state.scene, (node) => node.type === 'MenuItemImage' &&
    node.children.some((child) => child.frame === 'ranking_002.png'));
  assert.ok(ranking, 'the menu has its ranking button');
  await clickDesign(page, ranking.worldX, ranking.worldY);
  const notice = await waitFor(page, () => {
    const element = document.getElementById('notice');
    return element && !element.hidden ? element.textContent : null;
  }, null, 5000, 'the notice');
  assert.match(notice, /leaderboard is on the phone only/);
  const after = await dump(page);
  const call = after.host.find((record) => record.method === 'rank');
  assert.ok(call && call.found, 'the game found and called the host method');
  assert.deepEqual(await page.evaluate(() => Module.quobiHost.calls), ['rank()']);
  assert.deepEqual(errors, []);
});

test('a resized page redraws at its new size', async () => {
  // Taller, within the phone shapes the view follows (a wider one would be letterboxed).
  await page.setViewport({ width: 400, height: 800, deviceScaleFactor: ratio });
  await waitFor(page, (h) => Module.canvas.height === h, 800 * ratio, 5000, 'the taller canvas');
  // The fixed-width policy: 800 units across, the height following the shape.
  const visible = await waitFor(page, () => {
    const v = Module.quobiDump().visible;
    return v.h !== 1280 ? v : null;
  }, null, 5000, 'the new visible size');
  assert.deepEqual(visible, { w: 800, h: Math.ceil((800 * 800) / 400) });
  assert.equal(await page.evaluate(() => Module.canvas.width), 400 * ratio);
  const log = (await dump(page)).log.map((line) => line.text);
  assert.ok(log.includes('window: frame 800x1600, visible 800x1600'), log.slice(-3).join(' | '));
  assert.deepEqual(errors, []);
});

test('a purchase the page host answers is granted to the game after its delay', async () => {
  await waitForMenu(page);
  await tapPlay();
  // What the shop's buy button asks the host for; the host answers as the phone's billing does.
  const asked = await page.evaluate(() => {
    Module.quobiHost.call('goBuyHammer', '()V', []);
    return performance.now();
  });
  const granted = await waitFor(page, () => {
    const state = Module.quobiDump();
    return state.play && state.play.bombCount === 3 && state.settings.bomb === 3 ?
      performance.now() : null;
  }, null, 10000, 'the bomb purchase');
  assert.ok(granted - asked >= 1000, 'not before the host delay');
  assert.deepEqual(errors, []);
});
