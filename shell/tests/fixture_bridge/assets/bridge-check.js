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
  window.addEventListener("click", (e) => { taken.push(e.defaultPrevented); e.preventDefault(); });
  const clicks = [
    ["product", {}], ["mail", {}], ["plain", { ctrlKey: true }], ["plain", { shiftKey: true }],
    ["plain", {}], ["product", { button: 1 }], ["product", { altKey: true }], ["product", { metaKey: true }],
    ["own", {}],
  ];
  for (const [id, init] of clicks) click(id, init);
  results.linkClicksTaken = taken;
  results.confirmReplaced = window.confirm.toString().includes("dialog.confirm");
  await bridge.invoke("report", results);
}

main().catch((error) => bridge.invoke("report", { crashed: String(error && error.stack || error) }));
