// The page's bridge to the native side, injected into the application's top frame before any
// page script runs. Calls travel as JSON text with this page's key; the native side settles them
// and delivers events by evaluating __settle and __run in the page.
(() => {
  const post = @TRANSPORT@;
  if (!post || window.top !== window || window.__TANDREL_BRIDGE__) return;
  const key = "@PAGE_KEY@";
  // Taken now, before any page script can replace them. The key lives in this closure alone and
  // only ever meets these: a page that later replaces JSON.stringify, String or Promise, or adds a
  // toJSON to Object.prototype, reaches nothing that sees it.
  const stringify = JSON.stringify;
  const toText = String;
  const NativePromise = Promise;
  // Tables without a prototype: no method a page script swaps in runs on their lookups.
  const callbacks = Object.create(null);
  const pending = Object.create(null);
  let nextId = 1;

  function transformCallback(fn, once = false) {
    const id = nextId++;
    callbacks[id] = { fn, once: Boolean(once) };
    return id;
  }

  function invoke(cmd, args = {}) {
    return new NativePromise((resolve, reject) => {
      const call = nextId++;
      try {
        // Only the arguments go through stringify (and any toJSON of theirs); the envelope is
        // written here, key and id first, so the native side can answer a call whose arguments
        // it cannot read.
        const argsText = stringify(args === undefined ? {} : args);
        const message =
          '{"key":"' + key + '","call":' + call + ',"cmd":' + stringify(toText(cmd)) +
          ',"args":' + (argsText === undefined ? "null" : argsText) + "}";
        pending[call] = { resolve, reject };
        post(message);
      } catch (error) {
        delete pending[call];
        reject(toText(error));
      }
    });
  }

  function settle(call, ok, value) {
    const waiting = pending[call];
    if (!waiting) return;
    delete pending[call];
    if (ok) waiting.resolve(value);
    else waiting.reject(value);
  }

  function run(id, value) {
    const callback = callbacks[id];
    if (!callback) return;
    if (callback.once) delete callbacks[id];
    callback.fn(value);
  }

  Object.defineProperty(window, "__TANDREL_BRIDGE__", {
    value: Object.freeze({ invoke, transformCallback, __settle: settle, __run: run }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
