// Drives the bridge from inside a real page and reports what it saw through the "report" command.
const results = {};
const bridge = window.__TANDREL_BRIDGE__;

async function outcome(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, value: error };
  }
}

function click(id, init) {
  document.getElementById(id).dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init }));
}

async function main() {
  results.bridgeType = typeof bridge;
  results.bridgeFrozen = Object.isFrozen(bridge);
  results.origin = window.location.origin;
  results.echo = await outcome(bridge.invoke("echo", { text: "héllo \u2028 \"quoted\"", n: 7 }));
  results.commandError = await outcome(bridge.invoke("fail_busy", {}));
  results.plainRejection = await outcome(bridge.invoke("fail_text", {}));
  results.unknown = await outcome(bridge.invoke("no_such_command", {}));
  results.notGranted = await outcome(bridge.invoke("window.close", {}));
  results.fileSystem = await outcome(bridge.invoke("fs.read_file", { path: "/etc/passwd" }));
  results.grantedNotCarriedOut = await outcome(bridge.invoke("event.emit", { event: "x" }));
  results.badListen = await outcome(bridge.invoke("event.listen", { event: "tick", target: { kind: "Any" } }));
  // Arguments that are no object: the call is refused, not left pending.
  results.badArgs = [];
  for (const args of [null, [1], "text", 7]) results.badArgs.push(await outcome(bridge.invoke("echo", args)));

  // A script that posts without the page's key is refused before any handler sees it.
  window.webkit.messageHandlers.tandrel.postMessage(JSON.stringify({ key: "forged", call: 1, cmd: "forged", args: {} }));

  const deliveries = [];
  let onTick;
  const ticked = new Promise((resolve) => { onTick = resolve; });
  const handler = bridge.transformCallback((envelope) => {
    deliveries.push(envelope);
    if (deliveries.length === 2) onTick();
  });
  const listen = await outcome(bridge.invoke("event.listen", { event: "tick", target: { kind: "Any" }, handler }));
  results.listen = listen;
  results.emit = await outcome(bridge.invoke("emit_from_thread", { count: 2 }));
  await ticked;
  results.unlisten = await outcome(bridge.invoke("event.unlisten", { event: "tick", eventId: listen.value }));
  await outcome(bridge.invoke("emit_from_thread", { count: 1 }));
  await new Promise((resolve) => setTimeout(resolve, 500));
  results.deliveries = deliveries;

  // The opener's link script, in the real view. This page's own listener runs after it, notes
  // whether it took the click, and keeps the view from navigating either way.
  const taken = [];
  let letClicksThrough = false;
  window.addEventListener("click", (e) => {
    if (letClicksThrough) return;
    taken.push(e.defaultPrevented);
    e.preventDefault();
  });
  const clicks = [
    ["product", {}], ["mail", {}], ["plain", { ctrlKey: true }], ["plain", { shiftKey: true }],
    ["plain", {}], ["product", { button: 1 }], ["product", { altKey: true }], ["product", { metaKey: true }],
    ["own", {}],
  ];
  for (const [id, init] of clicks) click(id, init);
  results.linkClicksTaken = taken;
  results.confirmReplaced = window.confirm.toString().includes("dialog.confirm");

  // A page that hooks toJSON and JSON.stringify before it calls sees neither the key nor the
  // envelope, and its call is answered as usual.
  const realStringify = JSON.stringify;
  const hooked = { stringifyCalls: 0, envelopeSeen: false, keyLikeTexts: [] };
  const look = (value) => {
    if (value === null || typeof value !== "object") return;
    const keys = Object.keys(value);
    if (keys.includes("key") || keys.includes("call")) hooked.envelopeSeen = true;
    for (const v of Object.values(value)) if (typeof v === "string" && /^[0-9a-f]{32}$/.test(v)) hooked.keyLikeTexts.push(v);
  };
  Object.defineProperty(Object.prototype, "toJSON", {
    configurable: true,
    writable: true,
    value: function () {
      look(this);
      return this;
    },
  });
  JSON.stringify = function (...args) {
    hooked.stringifyCalls += 1;
    look(args[0]);
    return realStringify.apply(JSON, args);
  };
  const realString = window.String;
  window.String = function (value) {
    look(value);
    return realString(value);
  };
  hooked.answer = await outcome(bridge.invoke("echo", { text: "under hooks" }));
  window.String = realString;
  JSON.stringify = realStringify;
  delete Object.prototype.toJSON;
  results.hooked = hooked;

  // A lone surrogate in the arguments: refused, not left pending.
  results.loneSurrogate = await outcome(bridge.invoke("echo", { path: "C:\\x\ud800" }));

  // A long call holds only itself: the call after it is answered first.
  const held = outcome(bridge.invoke("hold", {}));
  results.release = await outcome(bridge.invoke("release", {}));
  results.held = await held;

  // The folder dialog opens on the main loop; calls go on while it is open.
  const picked = outcome(bridge.invoke("pick", {}));
  results.duringDialog = await outcome(bridge.invoke("during_dialog", {}));
  await bridge.invoke("close_dialog", {});
  results.picked = await picked;

  // No frame inside the page gets a document, so none reaches the bridge; frames of any origin
  // and of the page's own.
  const frames = [
    (f) => { f.src = "/frame.html"; },
    (f) => { f.srcdoc = "<script>parent.__TANDREL_BRIDGE__.invoke('from_frame', { kind: 'srcdoc' })<\/script>"; },
    (f) => { f.src = "data:text/html,<script>window.webkit.messageHandlers.tandrel.postMessage('{}')<\/script>"; },
  ].map((set) => {
    const frame = document.createElement("iframe");
    set(frame);
    document.body.append(frame);
    return frame;
  });
  // The top frame stays on the page: every way away from the application origin is cancelled.
  location.href = "about:blank";
  location.href = "https://tandrel.corvale.example/elsewhere";
  results.popup = window.open("https://tandrel.corvale.example/popup") === null;
  letClicksThrough = true;
  click("away", {});
  // Blocked loads end without an event: give allowed ones ample time to have shown themselves.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  results.frames = frames.map((frame) => {
    try {
      return `${frame.contentDocument.URL}|${frame.contentDocument.body ? frame.contentDocument.body.innerHTML : ""}`;
    } catch {
      return "inaccessible";
    }
  });
  results.location = window.location.href;
  await bridge.invoke("report", results);
}

main().catch((error) => bridge.invoke("report", { crashed: String(error && error.stack || error) }));
