// The page's alert and confirm become native message boxes.
(() => {
  const bridge = window.__TANDREL_BRIDGE__;
  if (!bridge) return;
  window.alert = (message) => {
    bridge.invoke("dialog.message", { message: String(message ?? "") }).catch(() => {});
  };
  window.confirm = (message) => bridge.invoke("dialog.confirm", { message: String(message ?? "") });
})();
