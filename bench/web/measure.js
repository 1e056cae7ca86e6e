// Figures of the built page (scripts/build-web.sh) in Debian's headless Chromium, for
// bench/RESULTS.md: navigation to the first frame and to the menu, frames on a settled board and
// during a fall, the download size. Usage: node bench/web/measure.js [RATIO ...] (default 1 2).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const P = require('../../tests/web/page');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Steps, presents and step milliseconds of the page over `ms` of real time. */
async function window(page, ms) {
  const read = () => page.evaluate(() => ({ steps: Module.quobiPage.steps,
                                           presents: Module.quobiPage.presents,
                                           stepMs: Module.quobiPage.stepMs,
                                           now: performance.now() }));
  const from = await read();
  await sleep(ms);
  const to = await read();
  const seconds = (to.now - from.now) / 1000;
  const steps = to.steps - from.steps;
  return {
    stepsPerSecond: steps / seconds,
    presentsPerSecond: (to.presents - from.presents) / seconds,
    msPerStep: steps > 0 ? (to.stepMs - from.stepMs) / steps : 0,
  };
}

async function measure(browser, url, ratio) {
  const errors = [];
  const page = await P.openPage(browser, url, errors, 400, 640, ratio);
  const firstFrameMs = await P.waitFor(page, () => Module.quobiPage.firstFrameMs, null, 20000,
                                       'a first frame');
  const menuMs = await P.waitFor(page, () => {
    const scene = Module.quobiDump().scene;
    return scene.children.some((child) => child.type === 'HelloWorld') ? performance.now() : null;
  }, null, 40000, 'the menu');
  await P.waitForMenu(page);
  const state = await P.dump(page);
  const play = P.findNode(state.scene, (n) => n.type === 'MenuItemImage' && n.tag === 100);
  await P.clickDesign(page, play.worldX, play.worldY);
  await P.waitFor(page, () => Module.quobiDump().play, null, 20000, 'the board');
  await sleep(6000); // the level's goal panel and the pieces falling in
  const board = await P.settledBoard(page);
  const settled = await window(page, 5000);
  // The largest group: selected, then removed; the pieces above it fall.
  const group = P.groups(board.play)[0];
  let selected = false;
  for (let attempt = 0; attempt < 15 && !selected; ++attempt) {
    await P.clickCell(page, group[0].row, group[0].col);
    await sleep(300);
    selected = (await P.dump(page)).play.marked.some(Boolean);
  }
  await P.clickCell(page, group[0].row, group[0].col);
  const fall = await window(page, 700);
  await page.close();
  return { ratio, canvas: `${400 * ratio}x${640 * ratio}`, firstFrameMs, menuMs, settled, fall,
           groupSize: group.length, errors };
}

async function main() {
  const ratios = process.argv.slice(2).map(Number);
  const files = ['index.html', 'quobiland.js', 'quobiland.wasm', 'quobiland.data'];
  const sizes = files.map((file) => {
    const bytes = fs.readFileSync(path.join(P.pageDir, file));
    return { file, raw: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length };
  });
  const { server, url } = await P.serve();
  const browser = await P.launch();
  const results = [];
  try {
    for (const ratio of ratios.length > 0 ? ratios : [1, 2]) {
      results.push(await measure(browser, url, ratio));
    }
  } finally {
    await browser.close();
    server.close();
  }
  console.log(JSON.stringify({ sizes, results }, null, 1));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
