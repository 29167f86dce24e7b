// The URL opener's link script, run against a stand-in window: which clicks it hands on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = readFileSync(new URL("../src/scripts/opener.js", import.meta.url), "utf8");
const PAGE_ORIGIN = "tandrel://localhost";

function loadScript() {
  const listeners = [];
  const calls = [];
  const window = {
    location: { origin: PAGE_ORIGIN },
    addEventListener: (type, fn, options) => listeners.push({ type, fn, options }),
    __TANDREL_BRIDGE__: {
      invoke: (cmd, args) => {
        calls.push({ cmd, args });
        return Promise.reject("refused");  // a refusal is not shown
      },
    },
  };
  vm.runInNewContext(source, { window, URL });
  return { listeners, calls };
}

function anchor(href, target = "") {
  return { nodeName: "a", href, target };
}

function click(path, init = {}) {
  const event = {
    defaultPrevented: false,
    button: 0,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...init,
    composedPath: () => path,
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
  return event;
}

const PRODUCT = "https://tandrel.corvale.example/";
const span = { nodeName: "SPAN" };
const shadowHost = { nodeName: "PRODUCT-LINK" };

const cases = [
  { name: "target _blank to another https origin", path: [anchor(PRODUCT, "_blank")], opens: PRODUCT },
  { name: "click on an image inside the link", path: [{ nodeName: "IMG" }, span, anchor(PRODUCT, "_blank")], opens: PRODUCT },
  { name: "through a shadow root", path: [span, { nodeName: "#document-fragment" }, anchor(PRODUCT, "_blank"), shadowHost], opens: PRODUCT },
  { name: "upper-case node name", path: [{ nodeName: "A", href: PRODUCT, target: "_blank" }], opens: PRODUCT },
  { name: "Ctrl on a link without target", path: [anchor("https://other.example/x")], init: { ctrlKey: true }, opens: "https://other.example/x" },
  { name: "Shift on a link without target", path: [anchor("http://other.example/")], init: { shiftKey: true }, opens: "http://other.example/" },
  { name: "mailto with target _blank", path: [anchor("mailto:help@corvale.example", "_blank")], opens: "mailto:help@corvale.example" },
  { name: "tel with target _blank", path: [anchor("tel:+4412345", "_blank")], opens: "tel:+4412345" },
  { name: "plain click without target", path: [anchor(PRODUCT)], opens: null },
  { name: "middle button", path: [anchor(PRODUCT, "_blank")], init: { button: 1 }, opens: null },
  { name: "Alt held", path: [anchor(PRODUCT, "_blank")], init: { altKey: true }, opens: null },
  { name: "Meta held", path: [anchor(PRODUCT, "_blank")], init: { metaKey: true }, opens: null },
  { name: "already prevented", path: [anchor(PRODUCT, "_blank")], init: { defaultPrevented: true }, opens: null },
  { name: "own origin with target _blank", path: [anchor(PAGE_ORIGIN + "/index.html", "_blank")], opens: null },
  { name: "ftp with target _blank", path: [anchor("ftp://files.example/a", "_blank")], opens: null },
  { name: "file with target _blank", path: [anchor("file:///etc/passwd", "_blank")], opens: null },
  { name: "javascript with target _blank", path: [anchor("javascript:alert(1)", "_blank")], opens: null },
  { name: "anchor without href", path: [anchor("", "_blank")], opens: null },
  { name: "href that does not parse", path: [anchor("https://[broken", "_blank")], opens: null },
  { name: "no anchor on the path", path: [span, { nodeName: "BODY" }], opens: null },
  { name: "the first anchor decides", path: [anchor("", "_blank"), anchor(PRODUCT, "_blank")], opens: null },
];

test("adds one click listener in the bubbling phase", () => {
  const { listeners } = loadScript();
  assert.equal(listeners.length, 1);
  assert.equal(listeners[0].type, "click");
  // Capture comes as `true` or as {capture: true}; either would run before the page's own handlers.
  const { options } = listeners[0];
  assert.ok(options === undefined || options === false || (typeof options === "object" && options.capture !== true),
            `listener options ${JSON.stringify(options)}`);
});

for (const c of cases) {
  test(c.name, async () => {
    const { listeners, calls } = loadScript();
    const event = click(c.path, c.init);
    const wasPrevented = event.defaultPrevented;
    assert.doesNotThrow(() => listeners[0].fn(event));
    await new Promise((resolve) => setImmediate(resolve));  // a rejected call stays unhandled-free
    if (c.opens === null) {
      assert.deepEqual(calls, []);
      assert.equal(event.defaultPrevented, wasPrevented, "a click left alone keeps its default action");
    } else {
      // The calls come from another realm: compare their JSON form.
      assert.deepEqual(JSON.parse(JSON.stringify(calls)), [{ cmd: "opener.open_url", args: { url: c.opens } }]);
      assert.equal(event.defaultPrevented, true);
    }
  });
}
