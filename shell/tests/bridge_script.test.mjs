// The page bridge's script, run by node in a context of its own that stands in for a page: what it
// posts, what a page script can reach of it, and how it settles calls.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = readFileSync(new URL("../src/scripts/bridge.js", import.meta.url), "utf8");
const KEY = "0123456789abcdef0123456789abcdef";

// A page whose transport records what the bridge posts; `inner` makes it a frame inside a page.
function page({ inner = false, transport = "window.__post" } = {}) {
  const posted = [];
  const context = vm.createContext({});
  context.window = context;
  context.top = inner ? {} : context;
  context.__post = (text) => posted.push(text);
  vm.runInContext(source.replace("@TRANSPORT@", transport).replace("@PAGE_KEY@", KEY), context);
  return { context, posted, bridge: context.__TANDREL_BRIDGE__, run: (code) => vm.runInContext(code, context) };
}

test("a page's hooks never see the key or the envelope, and its call goes out whole", async () => {
  const { posted, bridge, run } = page();
  run(`
    window.seen = [];
    const look = (value) => { window.seen.push(value !== null && typeof value === "object" ? Object.assign({}, value) : value); };
    Object.prototype.toJSON = function () { look(this); return this; };
    JSON.stringify = (...args) => { look(args[0]); return "{}"; };
    String = (value) => { look(value); return "replaced"; };
    Promise = function () { throw new Error("the page's Promise"); };
  `);
  // Made by the page, so that its own toJSON applies to them.
  const answer = bridge.invoke("echo", run('({ text: "x", nested: { n: 1 } })'));
  assert.equal(posted.length, 1);
  const message = JSON.parse(posted[0]);
  assert.deepEqual(message, { key: KEY, call: message.call, cmd: "echo", args: { text: "x", nested: { n: 1 } } });
  assert.ok(Number.isInteger(message.call));
  run("delete Object.prototype.toJSON");
  const seen = run("window.seen");
  assert.ok(seen.length > 0, "the page's toJSON never ran on its own arguments");
  const seenText = JSON.stringify(seen);
  assert.ok(!seenText.includes(KEY), `a hook saw the key: ${seenText}`);
  assert.ok(!seen.some((value) => value && typeof value === "object" && ("key" in value || "call" in value)), seenText);
  bridge.__settle(message.call, true, { text: "x" });
  assert.deepEqual(await answer, { text: "x" });
  // Nor can a page read the key from the bridge's own functions.
  for (const fn of [bridge.invoke, bridge.transformCallback, bridge.__settle, bridge.__run]) {
    assert.ok(!Function.prototype.toString.call(fn).includes(KEY));
  }
  assert.ok(Object.isFrozen(bridge));
});

test("key and id come first, so a call whose arguments hold a lone surrogate can be answered", () => {
  const { posted, bridge } = page();
  bridge.invoke("resolve_folder", { path: "C:\\x\ud800" });
  assert.match(posted[0], /^\{"key":"0123456789abcdef0123456789abcdef","call":\d+,"cmd":"resolve_folder","args":/);
  assert.ok(posted[0].includes("\\ud800"), posted[0]);
});

test("arguments are sent as they are; a call without arguments sends an empty object", () => {
  const { posted, bridge } = page();
  bridge.invoke("a");
  bridge.invoke("b", [1]);
  bridge.invoke("c", null);
  bridge.invoke("d", () => 1);
  bridge.invoke({ toString: () => "named" }, {});
  assert.deepEqual(posted.map((text) => [JSON.parse(text).cmd, JSON.parse(text).args]), [
    ["a", {}], ["b", [1]], ["c", null], ["d", null], ["named", {}],
  ]);
});

test("calls settle by id, once; unknown ids change nothing", async () => {
  const { posted, bridge } = page();
  const first = bridge.invoke("one", {});
  const second = bridge.invoke("two", {});
  const [a, b] = posted.map((text) => JSON.parse(text).call);
  assert.notEqual(a, b);
  bridge.__settle(b, false, { code: "busy", message: "another scan" });
  bridge.__settle(a, true, 7);
  bridge.__settle(a, true, 8);
  bridge.__settle(999, true, 9);
  assert.equal(await first, 7);
  await assert.rejects(second, (reason) => reason.code === "busy");
});

test("arguments that cannot be written reject the call at once and post nothing", async () => {
  const { posted, bridge } = page();
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(bridge.invoke("echo", cyclic), (reason) => typeof reason === "string" && reason.length > 0);
  await assert.rejects(bridge.invoke("echo", { n: 10n }), (reason) => typeof reason === "string");
  assert.equal(posted.length, 0);
});

test("callbacks run by id; a once-callback runs once", () => {
  const { bridge } = page();
  const calls = [];
  const every = bridge.transformCallback((value) => calls.push(["every", value]));
  const once = bridge.transformCallback((value) => calls.push(["once", value]), true);
  bridge.__run(every, 1);
  bridge.__run(once, 2);
  bridge.__run(once, 3);
  bridge.__run(every, 4);
  bridge.__run(12345, 5);
  assert.deepEqual(calls, [["every", 1], ["once", 2], ["every", 4]]);
});

test("no bridge in a frame inside a page, nor where the backend has no transport", () => {
  assert.equal(page({ inner: true }).bridge, undefined);
  assert.equal(page({ transport: "null" }).bridge, undefined);
});
