// The web page in Chromium, as a listener meets it: served by a web server
// on loopback, started with a click or a key, watched and listened to.
//
//   node page_test.mjs MODE --page DIR --program QELV4 --modules DIR --work DIR
//
// MODE pictures: held frames against the program's --png pictures of the
//   same moments; a key ends the show; playing again starts it anew.
// MODE silent: pages without sound (no Web Audio; audio the browser does
//   not start) run in silence on time and say so; Escape ends the show.
// MODE show: the whole show, into a private sound server's null sink when
//   pulseaudio and parecord are there: the end mark near 116 s, the sound
//   recorded against the program's --wav, the converter switches against
//   what is heard.
// Exit status 0 passed, 1 failed, 77 skipped (what is missing is said).
import { createServer } from 'node:http';
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { readPng, cellMeans, sameCells } from './png.mjs';

const args = process.argv.slice(2);
const mode = args[0];
const option = (name) => {
  const at = args.indexOf(name);
  return at > 0 ? args[at + 1] : undefined;
};
const pageDir = option('--page');
const program = option('--program');
const work = option('--work') || fs.mkdtempSync('/tmp/qelv4-web-');
fs.mkdirSync(work, { recursive: true });

function skip(why) {
  console.log('SKIPPED: ' + why);
  process.exit(77);
}
let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures += 1;
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function onPath(name) {
  return spawnSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' }).stdout.trim();
}
const chromium = process.env.QELV4_CHROMIUM || onPath('chromium') || onPath('chromium-browser');
if (!pageDir || !fs.existsSync(path.join(pageDir, 'qelv4.wasm'))) skip('no page in ' + pageDir + ' (make web)');
if (!chromium) skip('no chromium on PATH (Debian: chromium)');
let puppeteer;
try {
  puppeteer = createRequire(path.join(option('--modules'), 'x.js'))('puppeteer-core');
} catch (error) {
  skip('puppeteer-core is not installed in ' + option('--modules'));
}

// The page's folder over HTTP on loopback, as any static server gives it.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
function serve() {
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(pageDir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(pageDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// Headless, or in a window on the X display `env.DISPLAY` gives (where
// Chromium plays into the sound server the environment names).
const profiles = [];
async function browse(env) {
  const windowed = Boolean(env.DISPLAY);
  const profile = fs.mkdtempSync(path.join(work, 'profile-'));
  profiles.push(profile);
  const flags = [...(windowed ? [] : ['--headless']), '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
    '--window-size=1280,800'];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium, args: flags, headless: !windowed,
    defaultViewport: { width: 1280, height: 800 }, env: { ...process.env, ...env }, protocolTimeout: 300000 });
}

// A page with every console error and uncaught exception noted.
async function open(browser, url, before) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'assert') page.errors.push(message.text());
  });
  page.on('pageerror', (error) => page.errors.push(error.message));
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url);
  await page.waitForFunction(() => window.qelv4Page && window.qelv4Page.state() === 'ready', { timeout: 60000 });
  return page;
}
const state = (page) => page.evaluate(() => window.qelv4Page.state());
const shown = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.qelv4Page.shown)));
const textOf = (page, id) => page.evaluate((id) => document.getElementById(id).textContent, id);

async function start(page) {
  await page.mouse.click(640, 400);
  await page.waitForFunction(() => window.qelv4Page.state() === 'running', { timeout: 10000 });
}

async function endWithKey(page, key) {
  const before = Date.now();
  await page.keyboard.press(key);
  await page.waitForFunction(() => window.qelv4Page.state() === 'ended', { timeout: 10000 });
  return Date.now() - before;
}

// The canvas as the listener sees it (1280 x 800 in the window: square
// cells, 16 x 16 pixels each).
async function screenshot(page, file) {
  const box = await (await page.$('#picture')).boundingBox();
  await page.screenshot({ path: file, clip: box });
  return readPng(fs.readFileSync(file));
}

function runProgram(options) {
  const result = spawnSync(program, options, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(program + ' ' + options.join(' ') + ': ' + result.stderr);
}

async function pictures(url) {
  const browser = await browse({});
  try {
    const page = await open(browser, url);
    check((await textOf(page, 'prompt')).includes('press a key or click to start'), 'the page asks for a key or a click');
    check((await textOf(page, 'title')).includes('press Alt-Enter for fullscreen'), 'the page shows the title');
    await start(page);
    const started = await shown(page);
    console.log('first picture ' + (started.firstRunningAt - started.gestureAt).toFixed(1) + ' ms after the click');
    // The logo at rest, the first stretch drawn by shape, the photon column.
    const moments = [10000, 19000, 31000];
    const held = [];
    for (const ms of moments) {
      await page.evaluate((ms) => window.qelv4Page.hold(ms), ms);
      await page.waitForFunction(() => window.qelv4Page.shown.held !== null, { timeout: 60000 });
      await sleep(100);
      const frame = await shown(page);
      held.push({ ms, frame, picture: await screenshot(page, path.join(work, 'page-' + ms + '.png')) });
      await page.evaluate(() => window.qelv4Page.release());
    }
    for (const { ms, frame, picture } of held) {
      const at = (frame.held / 1000).toFixed(3);
      const own = path.join(work, 'program-' + ms + '.png');
      const later = path.join(work, 'program-' + ms + '-later.png');
      runProgram(['--fps', '60', '--png', at, own]);
      runProgram(['--fps', '60', '--png', ((frame.held + 3000) / 1000).toFixed(3), later]);
      const page_cells = cellMeans(picture);
      const same = sameCells(page_cells, cellMeans(readPng(fs.readFileSync(own))));
      const other = sameCells(page_cells, cellMeans(readPng(fs.readFileSync(later))));
      console.log(`at ${at} s (order ${frame.order} row ${frame.row}${frame.mono ? ', by shape' : ''}): ` +
                  `${(100 * same).toFixed(1)} % of the cells as --png, ${(100 * other).toFixed(1)} % as 3 s later`);
      // Effects that latch their start at their first frame, and the top
      // scroller, may stand a frame apart (a frame of 60 a second here, of
      // the recording's own pace there): most cells, not all, are the same.
      check(same >= 0.8 && same > other + 0.2, `the picture at ${at} s is the program's`);
    }
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await sleep(300);
    check(await state(page) === 'running', 'Alt-Enter does not end the show');
    check(await endWithKey(page, 'q') < 2000, 'a key ends the show');
    check((await textOf(page, 'prompt')).includes('play again'), 'the end offers to play again');
    await page.mouse.click(640, 400);
    await page.waitForFunction(() => window.qelv4Page.shown.runs === 2 && window.qelv4Page.state() === 'running' &&
                                     window.qelv4Page.shown.tick > 1000, { timeout: 60000 });
    check((await shown(page)).tick < 5000, 'played again from the start');
    await endWithKey(page, 'Enter');
    check(page.errors.length === 0, 'no errors in the console' + (page.errors.length ? ': ' + page.errors.join(' | ') : ''));
  } finally {
    await browser.close();
  }
}

// Pages that get no sound: the show runs in silence, at the pace of the clock.
const without_sound = [
  { name: 'no Web Audio', before: () => { delete window.AudioContext; delete window.webkitAudioContext; } },
  { name: 'audio the browser does not start', before: () => {
      const Real = window.AudioContext;
      window.AudioContext = class extends Real {
        constructor(options) { super(options); super.suspend(); }
        resume() { return new Promise(() => {}); }
      };
    } },
];

async function silent(url) {
  const browser = await browse({});
  try {
    for (const [k, kind] of without_sound.entries()) {
      const page = await open(browser, url, kind.before);
      await start(page);
      await sleep(1000);
      const from = await page.evaluate(() => ({ wall: performance.now(), tick: window.qelv4Page.shown.tick,
                                                 click: window.qelv4Page.shown.gestureAt }));
      const late = from.wall - from.click - from.tick;
      console.log(`${kind.name}: one second in, the show is ${late.toFixed(0)} ms behind the click`);
      check(Math.abs(late) < 250, `${kind.name}: the show keeps the time since the click`);
      await sleep(5000);
      const to = await page.evaluate(() => ({ wall: performance.now(), tick: window.qelv4Page.shown.tick }));
      const rate = (to.tick - from.tick) / (to.wall - from.wall);
      console.log(`${kind.name}: the show's clock ran at ${rate.toFixed(3)} of the page's`);
      check(rate > 0.95 && rate < 1.05, `${kind.name}: the show runs on time`);
      check((await textOf(page, 'status')).startsWith('no sound:'), `${kind.name}: the page says there is no sound`);
      check(await endWithKey(page, k === 0 ? 'Escape' : 'x') < 2000, `${kind.name}: ${k === 0 ? 'Escape' : 'a key'} ends the show`);
      check(page.errors.length === 0, `${kind.name}: no errors in the console` + (page.errors.length ? ': ' + page.errors.join(' | ') : ''));
      await page.close();
    }
  } finally {
    await browser.close();
  }
}

async function main() {
  const server = await serve();
  const url = `http://127.0.0.1:${server.address().port}/`;
  try {
    if (mode === 'pictures') await pictures(url);
    else if (mode === 'silent') await silent(url);
    else if (mode === 'show') await (await import('./whole_show.mjs')).wholeShow({ url, browse, open, start, shown, check, work, runProgram, sleep, onPath });
    else throw new Error('unknown mode ' + mode);
  } finally {
    server.close();
    for (const profile of profiles) fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(failures ? failures + ' check(s) failed' : 'all checks passed');
  process.exit(failures ? 1 : 0);
}

main().catch((error) => {
  console.log('FAIL ' + (error.stack || error));
  process.exit(1);
});
