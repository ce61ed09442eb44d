// The page's size and speed in Debian's Chromium (headless): the folder's
// bytes, raw and compressed; the first picture after the click; the CPU the
// show takes while it plays (the renderer's main thread, from the DevTools
// protocol's task and script durations, and the renderer process's CPU
// time from /proc, audio worklet and compositing included).
//
//   node bench/web/page_bench.mjs [PAGE_DIR] [MODULES_DIR] [SECONDS]
//
// PAGE_DIR defaults to build/web, MODULES_DIR to the debug tree's
// build/debug/tests/web/modules/node_modules (ctest -L web installs it).
import { createServer } from 'node:http';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { gzipSync } from 'node:zlib';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const pageDir = path.resolve(process.argv[2] || path.join(root, 'build/web'));
const modules = path.resolve(process.argv[3] || path.join(root, 'build/debug/tests/web/modules/node_modules'));
const seconds = Number(process.argv[4] || 30);
const puppeteer = createRequire(path.join(modules, 'x.js'))('puppeteer-core');
const chromium = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).stdout.trim();

let raw = 0, packed = 0;
for (const name of fs.readdirSync(pageDir)) {
  const bytes = fs.readFileSync(path.join(pageDir, name));
  raw += bytes.length;
  packed += gzipSync(bytes, { level: 9 }).length;
  console.log(`${name.padEnd(18)} ${String(bytes.length).padStart(9)} bytes, ${String(gzipSync(bytes, { level: 9 }).length).padStart(8)} gzipped`);
}
console.log(`the folder: ${(raw / 1048576).toFixed(2)} MiB, ${(packed / 1048576).toFixed(2)} MiB gzipped`);

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname;
  const file = path.join(pageDir, name === '/' ? 'index.html' : name);
  if (!fs.existsSync(file)) { response.writeHead(404); response.end(); return; }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  response.end(fs.readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const url = `http://127.0.0.1:${server.address().port}/`;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qelv4-bench-'));
const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile, '--window-size=1280,800'];
if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, args: flags, headless: true,
  defaultViewport: { width: 1280, height: 800 } });

function rendererTicks() {
  // Every renderer of this browser (one page open): user + system ticks.
  let ticks = 0;
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmd.includes('--type=renderer') || !cmd.includes(profile)) continue;
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      ticks += Number(stat[11]) + Number(stat[12]);
    } catch (error) { /* gone */ }
  }
  return ticks;
}

try {
  const firsts = [];
  for (let run = 0; run < 5; ++run) {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.qelv4Page && window.qelv4Page.state() === 'ready', { timeout: 60000 });
    await new Promise((done) => setTimeout(done, 500));
    await page.mouse.click(640, 400);
    await page.waitForFunction(() => window.qelv4Page.shown.firstRunningAt > 0, { timeout: 10000 });
    const s = await page.evaluate(() => window.qelv4Page.shown);
    firsts.push(s.firstRunningAt - s.gestureAt);
    if (run < 4) await page.close();
    else {
      const session = await page.createCDPSession();
      await session.send('Performance.enable');
      const metric = async () => Object.fromEntries((await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
      await new Promise((done) => setTimeout(done, 3000));
      const a = await metric(), ta = rendererTicks(), wa = Date.now();
      await new Promise((done) => setTimeout(done, seconds * 1000));
      const b = await metric(), tb = rendererTicks(), wb = Date.now();
      const wall = (wb - wa) / 1000;
      const frames = await page.evaluate(() => window.qelv4Page.shown.frames);
      console.log(`CPU over ${wall.toFixed(1)} s of the show (${frames} frames so far): main thread busy ` +
        `${(100 * (b.TaskDuration - a.TaskDuration) / wall).toFixed(1)} % of a core, of it script ` +
        `${(100 * (b.ScriptDuration - a.ScriptDuration) / wall).toFixed(1)} %; the renderer process ` +
        `${(100 * (tb - ta) / 100 / wall).toFixed(1)} % of a core`);
    }
  }
  firsts.sort((x, y) => x - y);
  console.log(`first picture after the click: ${firsts.map((f) => f.toFixed(1)).join(', ')} ms (median ${firsts[2].toFixed(1)})`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
