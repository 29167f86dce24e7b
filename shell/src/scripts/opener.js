// Hands clicks on external links to the URL opener: a link with target "_blank", or any link
// clicked with Ctrl or Shift, to another origin with an http, https, mailto or tel address.
(() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];

  function externalUrl(event, pageOrigin) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return null;
    const path = typeof event.composedPath === "function" ? event.composedPath() : [];
    const anchor = path.find((node) => node && typeof node.nodeName === "string" && node.nodeName.toUpperCase() === "A");
    if (!anchor || !anchor.href) return null;
    if (!(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) return null;
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return null;
    }
    if (url.origin === pageOrigin || !schemes.includes(url.protocol)) return null;
    return url.toString();
  }

  window.addEventListener("click", (event) => {
    const url = externalUrl(event, window.location.origin);
    if (url === null) return;
    event.preventDefault();
    const bridge = window.__TANDREL_BRIDGE__;
    if (bridge) bridge.invoke("opener.open_url", { url }).catch(() => {});
  });
})();
