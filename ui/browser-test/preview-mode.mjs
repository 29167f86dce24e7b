// The built page in Debian's Chromium, in preview mode: sample forests, a played scan, the
// report, the link summary and the language switch, with screenshots for a person to look at.
import assert from 'node:assert/strict';
import { access, mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './launch-chromium.mjs';
import { serveDist } from './serve-dist.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..');
const DIST = join(repo, 'dist');
const SHOTS = join(repo, 'build', 'ui-screenshots');
const DEMO_FOLDER = 'C:\\Users\\Demo\\Documents\\WeChat Files';
const PRODUCT_URL = 'https://tandrel.corvale.example';

const texts = (locator) => locator.evaluateAll((nodes) => nodes.map((node) => node.textContent));

async function shot(page, name, fullPage = false) {
  await page.screenshot({ path: join(SHOTS, name), fullPage });
}

// Whether each element lies wholly within the window; runs in the page.
const wholeInView = (selectors) =>
  selectors.every((selector) => {
    const box = document.querySelector(selector)?.getBoundingClientRect();
    return box !== undefined && box.top >= 0 && box.bottom <= window.innerHeight;
  });
const inView = (page, ...selectors) => page.evaluate(wholeInView, selectors);
// The page brings the answer to a press into view smoothly: a caller waits for it to get there.
const waitInView = (page, ...selectors) => page.waitForFunction(wholeInView, selectors, { timeout: 3_000 });

const PROGRESS_PANEL = 'section:has(> .progress-track)';
const REPORT_HEAD = ['.panel.report .panel-head', '.panel.report .stat-grid'];

const steps = [
  [
    'start-up lists the sample forests and resolves the first',
    async (page) => {
      await page.locator('.forest').nth(1).waitFor();
      assert.equal(await page.locator('.forest').count(), 2);
      assert.equal(await page.locator('.forest').first().getAttribute('class'), 'forest active');
      assert.deepEqual(await texts(page.locator('.forest em')), ['Detected · 2 accounts', 'Detected · 1 accounts']);
      assert.match(await page.locator('.banner.info').innerText(), /preview/i);
      assert.equal(await page.locator('.selected code').innerText(), DEMO_FOLDER);
      assert.deepEqual(await texts(page.locator('.roots li')), [
        `${DEMO_FOLDER}\\wxid_a\\FileStorage\\File`,
        `${DEMO_FOLDER}\\wxid_a\\FileStorage\\Image`,
      ]);
      assert.equal(await page.locator('html').getAttribute('lang'), 'en-US');
      assert.equal(await page.title(), 'Tandrel');
      await shot(page, 'idle-960.png');
    },
  ],
  [
    'ghost and forest buttons keep the browser’s button text colour',
    async (page) => {
      const colours = await page.evaluate(() => {
        const plain = document.createElement('button');
        document.body.append(plain);
        const colour = (node) => getComputedStyle(node).color;
        const result = {
          plain: colour(plain),
          ghost: colour(document.querySelector('.ghost')),
          forest: colour(document.querySelector('.forest')),
        };
        plain.remove();
        return result;
      });
      assert.deepEqual(colours, { plain: colours.plain, ghost: colours.plain, forest: colours.plain });
    },
  ],
  [
    'choosing the other forest moves the mark and its scan roots',
    async (page) => {
      await page.locator('.forest').nth(1).click();
      await page.locator('.forest.active', { hasText: 'xwechat_files' }).waitFor();
      assert.equal(await page.locator('.forest.active').count(), 1);
      assert.equal(await page.locator('.roots li').first().innerText(), 'C:\\Users\\Demo\\xwechat_files\\wxid_a\\FileStorage\\File');
      await page.locator('.forest').first().click();
      await page.locator('.forest.active', { hasText: 'WeChat Files' }).waitFor();
    },
  ],
  [
    'Start plays the scan with live progress',
    async (page) => {
      // The played scan lasts about 1.6 s; the page itself notes what it shows meanwhile, so a
      // slow machine cannot miss a moment.
      await page.evaluate(() => {
        const seen = (window.__seenDuringScan = []);
        new MutationObserver(() => {
          const start = document.querySelector('.actions .primary');
          seen.push({
            heading: document.querySelector('.progress-track')?.closest('section')?.querySelector('h2')?.textContent ?? null,
            current: document.querySelector('.current')?.textContent ?? null,
            width: document.querySelector('.progress-fill')?.style.width ?? null,
            start: start ? `${start.textContent}${start.disabled ? ' (disabled)' : ''}` : null,
          });
        }).observe(document.getElementById('root'), { subtree: true, childList: true, characterData: true, attributes: true });
      });
      assert.equal(await page.evaluate(() => window.scrollY), 0);
      await page.getByRole('button', { name: 'Start scan' }).click();
      await page.locator('.progress-track').waitFor();
      // Below the fold at 960 × 760: the page scrolls to bring it in.
      await waitInView(page, PROGRESS_PANEL);
      assert.ok((await page.evaluate(() => window.scrollY)) > 0, 'the progress panel was in view without scrolling');
      await shot(page, 'scanning-960.png');
      await page.locator('.panel.report').waitFor({ timeout: 10_000 });
      const seen = await page.evaluate(() => window.__seenDuringScan);
      const scanning = seen.filter((moment) => moment.heading !== null);
      assert.ok(scanning.every((moment) => moment.start === 'Scanning… (disabled)'), 'Start is disabled during the scan');
      // The last tick and the finished record arrive together, so its path is never drawn.
      const paths = [...new Set(scanning.map((moment) => moment.current).filter(Boolean))];
      const ticks = paths.map((path) => {
        const match = /^Current: C:\\Users\\Demo\\Documents\\WeChat Files\\wxid_a\\FileStorage\\File\\2024-0(\d)\\file-(\d+)\.dat$/.exec(path);
        assert.ok(match, `unexpected current path ${path}`);
        assert.equal(Number(match[1]), (Number(match[2]) % 9) + 1);
        return Number(match[2]);
      });
      assert.ok(ticks.length >= 9, `only ${ticks.length} progress records were drawn`);
      assert.deepEqual(ticks, [...ticks].sort((a, b) => a - b));
      assert.ok(ticks.at(-1) <= 18);
      assert.deepEqual([...new Set(scanning.map((moment) => moment.heading))], ['Walking files', 'Hashing duplicates', 'Building report']);
      assert.ok(scanning.every((moment) => /^\d+%$/.test(moment.width)));
    },
  ],
  [
    'the finished scan brings the sample report',
    async (page) => {
      await page.locator('.panel.report').waitFor({ timeout: 10_000 });
      assert.equal(await page.locator('.panel.report h2').innerText(), 'Scan preview');
      await waitInView(page, ...REPORT_HEAD);
      assert.equal(await page.locator('.group-card').count(), 2);
      assert.deepEqual(await texts(page.locator('.cross li')), ['210.0 MB · 2 paths · C, D']);
      assert.equal(await page.locator('.panel.report .stat.accent strong').innerText(), '6.40 GB');
      assert.equal(await page.locator('.bar-row').count(), 2);
      assert.equal(await page.locator('.qr svg rect').count(), 133);
      const qr = await page.locator('.qr svg').boundingBox();
      assert.deepEqual([qr.width, qr.height], [94, 94], 'the code fills the box inside its padding and border');
      const link = page.locator('.qr-card a');
      assert.equal(await link.getAttribute('href'), PRODUCT_URL);
      assert.equal(await link.getAttribute('target'), '_blank');
      assert.equal(await link.getAttribute('rel'), 'noreferrer');
      assert.equal(await page.locator('.progress-track').count(), 0);
      await shot(page, 'report-960.png');
      await shot(page, 'report-960-full.png', true);
    },
  ],
  [
    'confirm gives the sample summary',
    async (page) => {
      const confirm = page.getByRole('button', { name: 'Confirm hard links' });
      await confirm.scrollIntoViewIfNeeded();
      assert.equal(await inView(page, ...REPORT_HEAD), false, 'the report head is off screen at the button');
      await confirm.click();
      await page.locator('.panel.report h2', { hasText: 'Linking finished' }).waitFor();
      await waitInView(page, '.panel.report .panel-head', '.panel.report .stat-grid.compact');
      await shot(page, 'done-960.png');
      assert.deepEqual(await texts(page.locator('.stat-grid.compact .stat')), [
        'Groups linked86',
        'Links created312',
        'Skipped4',
        'Failed0',
      ]);
      assert.equal(await page.locator('.panel.report .stat.accent').innerText(), 'Space reclaimed\n6.40 GB');
      assert.equal(await page.getByRole('button', { name: 'Confirm hard links' }).count(), 0);
      await shot(page, 'done-960-full.png', true);
    },
  ],
  [
    'the language switches to Chinese and back',
    async (page) => {
      await page.getByRole('button', { name: '中文' }).click();
      await page.locator('.panel.report h2', { hasText: '硬链接完成' }).waitFor();
      assert.equal(await page.locator('html').getAttribute('lang'), 'zh-CN');
      assert.equal(await page.title(), 'Tandrel');
      assert.deepEqual(await texts(page.locator('.lang button')), ['中文', 'English']);
      assert.equal(await page.locator('.lang button.active').innerText(), '中文');
      assert.deepEqual(await texts(page.locator('.cross li')), ['210.0 MB · 2 条路径 · C, D']);
      // Every Chinese character on show is drawn with a real glyph: in the page's font, each one
      // differs from a code point that no font has (both would be the same empty box otherwise).
      const glyphs = await page.evaluate(() => {
        const style = getComputedStyle(document.body);
        const font = `${style.fontWeight} 28px ${style.fontFamily}`;
        const draw = (text) => {
          const canvas = document.createElement('canvas');
          canvas.width = 80;
          canvas.height = 40;
          const context = canvas.getContext('2d');
          context.font = font;
          context.textBaseline = 'top';
          context.fillText(text, 2, 2);
          return canvas.toDataURL();
        };
        const missing = draw('\u{10FFFD}');
        const shown = [...new Set(document.body.innerText.match(/[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]/g) ?? [])];
        return { count: shown.length, boxes: shown.filter((char) => draw(char) === missing), pairDiffers: draw('中') !== draw('文') };
      });
      assert.ok(glyphs.count > 20, `only ${glyphs.count} Chinese characters are on show`);
      assert.deepEqual(glyphs.boxes, [], 'drawn as empty boxes');
      assert.ok(glyphs.pairDiffers, '中 and 文 are drawn alike');
      await shot(page, 'done-zh-960.png');
      await page.getByRole('button', { name: 'English' }).click();
      await page.locator('.panel.report h2', { hasText: 'Linking finished' }).waitFor();
      assert.equal(await page.locator('html').getAttribute('lang'), 'en-US');
      assert.equal(await page.locator('.lang button.active').innerText(), 'English');
    },
  ],
  [
    'the narrow layout holds at 800 px and the wide one from 801 px',
    async (page) => {
      const layout = () =>
        page.evaluate(() => {
          const style = (selector) => getComputedStyle(document.querySelector(selector));
          return {
            top: style('.top').flexDirection,
            head: style('.panel-head').flexDirection,
            stats: style('.stat-grid').gridTemplateColumns.split(' ').length,
            split: style('.report-split').gridTemplateColumns.split(' ').length,
            overflow: document.documentElement.scrollWidth > window.innerWidth,
          };
        });
      await page.setViewportSize({ width: 800, height: 760 });
      assert.deepEqual(await layout(), { top: 'column', head: 'column', stats: 2, split: 1, overflow: false });
      await shot(page, 'done-800.png');
      await shot(page, 'done-800-full.png', true);
      await page.setViewportSize({ width: 801, height: 760 });
      assert.deepEqual(await layout(), { top: 'row', head: 'row', stats: 4, split: 2, overflow: false });
      await page.setViewportSize({ width: 960, height: 760 });
    },
  ],
];

async function main() {
  await access(join(DIST, 'index.html')).catch(() => {
    throw new Error(`no built page in ${DIST}: run npm run build in ui/ first`);
  });
  await mkdir(SHOTS, { recursive: true });
  const server = await serveDist(DIST);
  const browser = await launchChromium({ width: 960, height: 760 });
  const pageErrors = [];
  let passed = 0;
  let failed = 0;
  try {
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    page.setDefaultTimeout(5_000);
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') pageErrors.push(message.text());
    });
    await page.goto(server.url);
    for (const [name, run] of steps) {
      // The steps build on each other: after a failure the rest cannot mean anything.
      if (failed > 0) {
        console.log(`skip  ${name}`);
        continue;
      }
      try {
        await run(page);
        passed += 1;
        console.log(`ok    ${name}`);
      } catch (error) {
        failed += 1;
        console.log(`FAIL  ${name}\n${error?.stack ?? error}`);
        await shot(page, 'failure.png', true).catch(() => undefined);
      }
    }
    if (pageErrors.length > 0) {
      failed += 1;
      console.log(`FAIL  the page reported errors:\n  ${pageErrors.join('\n  ')}`);
    }
  } finally {
    await browser.close();
    await server.close();
  }
  console.log(`screenshots: ${SHOTS}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

await main();
