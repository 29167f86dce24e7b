// The whole job in the real program: under a display, with a temporary home that holds a WeChat
// tree, WebKitWebDriver drives the page from start-up through the scan, the report and the
// confirmed link run; then the database and the disk are checked, and a screenshot is kept.
//   TANDREL_PROGRAM=<build>/src/tandrel TANDREL_SCREENSHOT_DIR=<dir> node --test program_window.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync,
         statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

const program = process.env.TANDREL_PROGRAM;
const screenshots = process.env.TANDREL_SCREENSHOT_DIR ?? tmpdir();
const PRODUCT_URL = "https://tandrel.corvale.example";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Deterministic bytes, so two files made with the same seed are equal.
function content(seed, size) {
  const bytes = Buffer.alloc(size);
  let x = seed * 2654435761 + 1;
  for (let i = 0; i < size; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

function put(path, bytes) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
}

// A WeChat 3.x tree: two files with three copies, one with two, plus files that only share a size.
function makeWeChatTree(home) {
  const storage = join(home, "Documents", "WeChat Files", "wxid_a", "FileStorage");
  const files = {
    pdf: [join(storage, "File", "2024-05", "report.pdf"), join(storage, "File", "2024-06", "report(1).pdf"),
          join(storage, "MsgAttach", "9f3a", "File", "report.pdf")],
    jpg: [join(storage, "Image", "2024-05", "a.jpg"), join(storage, "Image", "2024-06", "a.jpg")],
    sameSize: [join(storage, "Video", "2024-05", "clip.mp4"), join(storage, "Video", "2024-06", "other.mp4")],
    unique: [join(storage, "File", "2024-05", "notes.txt")],
  };
  for (const path of files.pdf) put(path, content(1, 300_000));
  for (const path of files.jpg) put(path, content(2, 65_536));
  put(files.sameSize[0], content(3, 100_000));
  put(files.sameSize[1], content(4, 100_000));
  put(files.unique[0], content(5, 777));
  mkdirSync(join(home, "Documents", "WeChat Files", "All Users"), { recursive: true });
  return files;
}

// A desktop entry that stands in for the browser: it writes every URL it is given to a file.
function installFakeBrowser(home) {
  const log = join(home, "opened-urls.txt");
  const script = join(home, "fake-browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  put(join(home, ".local", "share", "applications", "fake-browser.desktop"),
      `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;\n`);
  put(join(home, ".config", "mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");
  return log;
}

class Driver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
  }
  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }
  async waitUntilUp() {
    for (let i = 0; i < 100; i++) {
      try {
        await fetch(this.base + "/status");
        return;
      } catch {
        await sleep(100);
      }
    }
    throw new Error("WebKitWebDriver did not start");
  }
  async start(binary) {
    const session = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
    });
    this.session = `/session/${session.sessionId}`;
  }
  script(source, args = []) {
    return this.request("POST", `${this.session}/execute/sync`, { script: source, args });
  }
  text() {
    return this.script("return document.body ? document.body.innerText : ''");
  }
  async waitForText(wanted, timeout = 30_000) {
    const end = Date.now() + timeout;
    let last = "";
    while (Date.now() < end) {
      last = await this.text();
      if (wanted.every((w) => last.includes(w))) return last;
      await sleep(200);
    }
    throw new Error(`the page never showed ${JSON.stringify(wanted)}; it shows:\n${last}`);
  }
  async element(xpath) {
    const found = await this.request("POST", `${this.session}/element`, { using: "xpath", value: xpath });
    return Object.values(found)[0];
  }
  async clickButton(label, timeout = 30_000) {
    const xpath = `//button[normalize-space(.)='${label}' and not(@disabled)]`;
    const end = Date.now() + timeout;
    for (;;) {
      try {
        const id = await this.element(xpath);
        await this.request("POST", `${this.session}/element/${id}/click`, {});
        return;
      } catch (error) {
        if (Date.now() > end) throw error;
        await sleep(200);
      }
    }
  }
  async click(xpath) {
    const id = await this.element(xpath);
    await this.request("POST", `${this.session}/element/${id}/click`, {});
  }
  windowRect() {
    return this.request("GET", `${this.session}/window/rect`);
  }
  async close() {
    if (this.session) await this.request("DELETE", this.session).catch(() => {});
  }
}

// The ids of the processes this test's driver started: the program and the web view's helper
// processes, all running with this test's home.
function processesOfHome(home) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) pids.push(Number(entry));
    } catch {
      // gone already, or not ours to read
    }
  }
  return pids;
}

function isProgram(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`) === realpathSync(program);
  } catch {
    return false;
  }
}

// Closing the session closes the window, which ends the program; its web helpers follow within
// seconds. True when the program itself ended; whatever is left is ended by id.
async function waitForProgramEnd(home) {
  let programEnded = false;
  for (let i = 0; i < 200; i++) {
    const left = processesOfHome(home);
    programEnded = !left.some(isProgram);
    if (left.length === 0 || (programEnded && i >= 80)) break;
    await sleep(100);
  }
  for (const pid of processesOfHome(home)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // ended meanwhile
    }
  }
  return programEnded;
}

function sql(db, query) {
  return JSON.parse(execFileSync("sqlite3", ["-json", "-cmd", ".timeout 5000", db, query], { encoding: "utf8" }) || "[]");
}

// The window shows the page a while after its text is there (the first frame under a virtual
// display takes more than a second); the pictures are for people to look at, not checks.
async function screenshot(name) {
  await sleep(2000);
  mkdirSync(screenshots, { recursive: true });
  const file = join(screenshots, name);
  execFileSync("import", ["-window", "root", file]);
  return file;
}

// Starts the program under WebKitWebDriver with `home` as its home, runs `body` with the driver,
// then closes the window and checks that the program ended.
async function withProgram(home, body) {
  assert.ok(program && existsSync(program), "TANDREL_PROGRAM must name the built program");
  assert.ok(process.env.DISPLAY, "the window test needs a display (run it under xvfb-run)");
  const env = { ...process.env, HOME: home, TANDREL_LANG: "en-US", TANDREL_AUTOMATION: "1",
                XDG_DATA_HOME: join(home, ".local", "share"), XDG_CONFIG_HOME: join(home, ".config"),
                XDG_CACHE_HOME: join(home, ".cache"), ASAN_OPTIONS: "detect_leaks=0" };
  delete env.USERPROFILE;
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "inherit", "inherit"] });
  const driver = new Driver(port);
  try {
    await driver.waitUntilUp();
    await driver.start(program);
    await body(driver);
  } finally {
    await driver.close();
    const ended = await waitForProgramEnd(home);
    driverProcess.kill();
    assert.ok(ended, "the program did not end when its window closed");
  }
}

const databaseOf = (home) => join(home, ".local", "share", "com.corvale.tandrel", "tandrel.sqlite");

test("detect, scan, preview, confirm and link in the real window", { timeout: 180_000 }, async () => {
  const home = mkdtempSync(join(tmpdir(), "tandrel-window-"));
  const files = makeWeChatTree(home);
  const openedLog = installFakeBrowser(home);
  await withProgram(home, async (driver) => {
    // Start-up: the window at its configured size, the detected folder and its scan root.
    const rect = await driver.windowRect();
    assert.equal(rect.width, 960);
    assert.equal(rect.height, 760);
    const container = join(home, "Documents", "WeChat Files");
    await driver.waitForText([container, join(container, "wxid_a", "FileStorage", "File")]);
    assert.equal(await driver.script("return document.title.length > 0"), true);
    await screenshot("window-start.png");

    // Scan, then the report of the finished scan.
    await driver.clickButton("Start scan");
    const report = await driver.waitForText(["Scan preview", "Confirm hard links"]);
    assert.match(report, /Duplicate groups/);

    // Confirm: the summary replaces the preview.
    await driver.clickButton("Confirm hard links");
    await driver.waitForText(["Linking finished"]);
    await screenshot("window-summary.png");

    // The product link opens in the system's browser and the window stays on the summary.
    await driver.click(`//a[@href='${PRODUCT_URL}']`);
    for (let i = 0; i < 50 && !existsSync(openedLog); i++) await sleep(100);
    assert.equal(readFileSync(openedLog, "utf8").trim(), new URL(PRODUCT_URL).href);
    await driver.waitForText(["Linking finished"]);

    // The summary in Chinese, drawn with the system's CJK font (see the screenshot).
    await driver.clickButton("中文");
    await driver.waitForText(["硬链接完成"]);
    await screenshot("window-summary-zh.png");
  });

  // The database: one scan, linked to the end, and one operation per replaced copy.
  const db = databaseOf(home);
  assert.ok(existsSync(db), `no database at ${db}`);
  const scans = sql(db, "SELECT id, status FROM scans");
  assert.equal(scans.length, 1);
  assert.equal(scans[0].status, "done");
  const ops = sql(db, "SELECT canonical_path, target_path, status FROM link_ops ORDER BY target_path");
  assert.equal(ops.length, 3, JSON.stringify(ops));
  for (const op of ops) assert.equal(op.status, "success", JSON.stringify(op));

  // The disk: each group shares one inode and its bytes; files that only share a size stay apart.
  for (const group of [files.pdf, files.jpg]) {
    const inodes = new Set(group.map((path) => statSync(path).ino));
    assert.equal(inodes.size, 1, `${group.join(", ")} do not share one inode`);
    assert.equal(statSync(group[0]).nlink, group.length);
    const first = readFileSync(group[0]);
    for (const path of group) assert.ok(readFileSync(path).equals(first), path);
  }
  assert.ok(readFileSync(files.pdf[1]).equals(content(1, 300_000)));
  assert.notEqual(statSync(files.sameSize[0]).ino, statSync(files.sameSize[1]).ino);
  assert.ok(readFileSync(files.sameSize[1]).equals(content(4, 100_000)));
  assert.equal(statSync(files.unique[0]).nlink, 1);
  const targets = new Set(ops.map((op) => op.target_path));
  for (const path of [...files.pdf, ...files.jpg]) {
    const linked = targets.has(path);
    const kept = ops.some((op) => op.canonical_path === path);
    assert.ok(linked !== kept, `${path} must be either the kept copy or a replaced one`);
  }
  rmSync(home, { recursive: true, force: true });
});

// A WeChat 3.x tree of `groups` pairs of equal files, spread over month folders.
function makeManyPairs(home, groups) {
  const storage = join(home, "Documents", "WeChat Files", "wxid_many", "FileStorage", "File");
  for (let group = 0; group < groups; group++) {
    const bytes = Buffer.alloc(512, `group ${group};`);
    const month = join(storage, `2024-${String((group % 12) + 1).padStart(2, "0")}`, String(group % 97));
    put(join(month, `g${group}.dat`), bytes);
    put(join(month, `g${group}(1).dat`), bytes);
  }
}

test("the window answers while a long link run is under way", { timeout: 240_000 }, async () => {
  const home = mkdtempSync(join(tmpdir(), "tandrel-window-long-"));
  const groups = 10_000;
  makeManyPairs(home, groups);
  const db = databaseOf(home);
  const status = () => sql(db, "SELECT status FROM scans")[0]?.status;
  await withProgram(home, async (driver) => {
    await driver.waitForText(["wxid_many"]);
    await driver.clickButton("Start scan");
    await driver.waitForText(["Scan preview", "Confirm hard links"], 120_000);
    await driver.clickButton("Confirm hard links");
    // Each answer that arrives while the database still says "linking" came from a window whose
    // main loop the link run did not hold; the page meanwhile shows its own "linking" stage.
    const during = [];
    for (let state = status(); state !== "done"; state = status()) {
      const page = await driver.script(
        "const b = document.querySelector('.report .primary'); return b ? [b.textContent, b.disabled] : null");
      if (status() === "linking") during.push(page);
    }
    assert.ok(during.length >= 3, `only ${during.length} scripts were answered during the link run`);
    for (const page of during) assert.deepEqual(page, ["Creating hard links…", true]);
    await driver.waitForText(["Linking finished"], 60_000);
  });
  const ops = sql(db, "SELECT status, COUNT(*) AS n FROM link_ops GROUP BY status");
  assert.deepEqual(ops, [{ status: "success", n: groups }]);
  rmSync(home, { recursive: true, force: true });
});

// Start-up failures end the process at once (abort), with one message on the error output.
function runProgramAlone(env) {
  return spawnSync(program, [], { env, encoding: "utf8", timeout: 60_000 });
}

test("a file where the data folder belongs ends start-up", { timeout: 90_000 }, () => {
  const home = mkdtempSync(join(tmpdir(), "tandrel-fatal-"));
  put(join(home, ".local", "share", "com.corvale.tandrel"), "not a folder");
  const result = runProgramAlone({ ...process.env, HOME: home, XDG_DATA_HOME: join(home, ".local", "share"),
                                   XDG_CACHE_HOME: join(home, ".cache"), ASAN_OPTIONS: "detect_leaks=0" });
  assert.equal(result.signal, "SIGABRT", `status ${result.status}, stderr: ${result.stderr}`);
  assert.match(result.stderr, /^failed to setup app: .*\(os error \d+\)$/m);
  assert.equal(readFileSync(join(home, ".local", "share", "com.corvale.tandrel"), "utf8"), "not a folder");
  rmSync(home, { recursive: true, force: true });
});

test("without a display the program says so and ends", { timeout: 90_000 }, () => {
  const home = mkdtempSync(join(tmpdir(), "tandrel-nodisplay-"));
  const env = { ...process.env, HOME: home, ASAN_OPTIONS: "detect_leaks=0" };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = runProgramAlone(env);
  assert.equal(result.signal, "SIGABRT", `status ${result.status}, stderr: ${result.stderr}`);
  assert.match(result.stderr, /^error while running Tandrel: cannot open a display/m);
  // Nothing was set up: the data folder does not exist.
  assert.equal(existsSync(join(home, ".local", "share", "com.corvale.tandrel")), false);
  rmSync(home, { recursive: true, force: true });
});
