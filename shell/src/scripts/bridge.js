// The page's bridge to the native side, injected before any page script runs. Calls travel as
// JSON text through the "tandrel" message handler with this page's key; the native side settles
// them and delivers events by evaluating __settle and __run in the page.
(() => {
  const key = "@PAGE_KEY@";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tandrel;
  if (!handler || window.__TANDREL_BRIDGE__) return;
  // Taken now, so a page script that replaces these later cannot see the key.
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;

  const callbacks = new Map();
  const pending = new Map();
  let nextId = 1;

  function transformCallback(fn, once = false) {
    const id = nextId++;
    callbacks.set(id, { fn, once: Boolean(once) });
    return id;
  }

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const call = nextId++;
      pending.set(call, { resolve, reject });
      try {
        post(stringify({ key, call, cmd: String(cmd), args: args === undefined ? {} : args }));
      } catch (error) {
        pending.delete(call);
        reject(String(error));
      }
    });
  }

  function settle(call, ok, value) {
    const waiting = pending.get(call);
    if (!waiting) return;
    pending.delete(call);
    if (ok) waiting.resolve(value);
    else waiting.reject(value);
  }

  function run(id, value) {
    const callback = callbacks.get(id);
    if (!callback) return;
    if (callback.once) callbacks.delete(id);
    callback.fn(value);
  }

  Object.defineProperty(window, "__TANDREL_BRIDGE__", {
    value: Object.freeze({ invoke, transformCallback, __settle: settle, __run: run }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
