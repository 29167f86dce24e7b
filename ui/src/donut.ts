// The ring arithmetic of the space donut: three segments laid end to end from 12 o'clock.

export const DONUT_RADIUS = 42;
export const DONUT_CIRCUMFERENCE = 2 * Math.PI * DONUT_RADIUS;

export interface DonutDash {
  dashArray: string;
  dashOffset: number;
}

export function donutDashes(values: readonly number[]): DonutDash[] {
  const sum = values.reduce((total, value) => total + Math.max(0, value), 0);
  const total = sum === 0 ? 1 : sum;
  let start = 0;
  return values.map((value) => {
    const length = (Math.max(0, value) / total) * DONUT_CIRCUMFERENCE;
    const dash = { dashArray: `${length} ${DONUT_CIRCUMFERENCE - length}`, dashOffset: -start };
    start += length;
    return dash;
  });
}
