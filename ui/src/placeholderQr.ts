// A picture shaped like a 21 × 21 QR code that encodes nothing: it stands in for the native
// side's code of the product page while the page runs in a plain browser.
const QR_SIDE = 21;
const FINDER_CORNERS: ReadonlyArray<readonly [number, number]> = [
  [0, 0],
  [14, 0],
  [0, 14],
];

function inFinder(x: number, y: number): boolean {
  return FINDER_CORNERS.some(([left, top]) => {
    const dx = x - left;
    const dy = y - top;
    if (dx < 0 || dx > 6 || dy < 0 || dy > 6) return false;
    const border = dx === 0 || dx === 6 || dy === 0 || dy === 6;
    const centre = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
    return border || centre;
  });
}

function inFiller(x: number, y: number): boolean {
  return x > 7 && y > 7 && (7 * x + 13 * y + 3) % 5 === 0;
}

export function placeholderQrSvg(): string {
  let rects = '';
  for (let y = 0; y < QR_SIDE; y += 1) {
    for (let x = 0; x < QR_SIDE; x += 1) {
      if (inFinder(x, y) || inFiller(x, y)) {
        rects += `<rect x="${x}" y="${y}" width="1" height="1" fill="#1c1917"/>`;
      }
    }
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 21 21" shape-rendering="crispEdges">${rects}</svg>`;
}
