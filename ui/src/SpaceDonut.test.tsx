import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { DONUT_CIRCUMFERENCE, donutDashes } from './donut';
import { fallbackCatalog } from './i18n';
import { SpaceDonut } from './SpaceDonut';

const en = fallbackCatalog('en-US');

function drawDonut(uniqueBytes: number, reclaimableBytes: number, notLinkableBytes: number) {
  const { container } = render(
    <SpaceDonut uniqueBytes={uniqueBytes} reclaimableBytes={reclaimableBytes} notLinkableBytes={notLinkableBytes} catalog={en} />,
  );
  const circles = [...container.querySelectorAll('svg.donut circle')];
  return {
    container,
    track: circles[0],
    segments: circles.slice(1).map((circle) => ({
      stroke: circle.getAttribute('stroke'),
      dash: circle.getAttribute('stroke-dasharray'),
      offset: circle.getAttribute('stroke-dashoffset'),
    })),
  };
}

describe('donut arithmetic', () => {
  it('has the ring of radius 42 as its circumference', () => {
    expect(DONUT_CIRCUMFERENCE).toBe(263.89378290154264);
  });

  it('lays 3, 1 and 0 out as three quarters, one quarter and nothing', () => {
    expect(donutDashes([3, 1, 0])).toEqual([
      { dashArray: '197.92033717615698 65.97344572538566', dashOffset: -0 },
      { dashArray: '65.97344572538566 197.92033717615698', dashOffset: -197.92033717615698 },
      { dashArray: '0 263.89378290154264', dashOffset: -263.89378290154264 },
    ]);
  });

  it('draws nothing for negative values and divides by 1 when all are 0', () => {
    expect(donutDashes([-5, 2, -1]).map((dash) => dash.dashArray)).toEqual([
      `0 ${DONUT_CIRCUMFERENCE}`,
      `${DONUT_CIRCUMFERENCE} 0`,
      `0 ${DONUT_CIRCUMFERENCE}`,
    ]);
    expect(donutDashes([0, 0, 0]).every((dash) => dash.dashArray === `0 ${DONUT_CIRCUMFERENCE}`)).toBe(true);
  });
});

describe('SpaceDonut', () => {
  it('draws the track, then unique, duplicate and cross-volume segments with their dash patterns', () => {
    const { track, segments } = drawDonut(3, 1, 0);
    expect(track.getAttribute('stroke')).toBe('#efe8dc');
    expect(track.getAttribute('stroke-dasharray')).toBeNull();
    expect(segments).toEqual([
      { stroke: '#1f6f66', dash: '197.92033717615698 65.97344572538566', offset: '0' },
      { stroke: '#c2782a', dash: '65.97344572538566 197.92033717615698', offset: '-197.92033717615698' },
      { stroke: '#8a8378', dash: '0 263.89378290154264', offset: '-263.89378290154264' },
    ]);
  });

  it('turns every segment to start at 12 o’clock and hides the drawing from assistive technology', () => {
    const { container } = drawDonut(1, 1, 1);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('viewBox')).toBe('0 0 120 120');
    const turned = [...svg.querySelectorAll('circle')].slice(1).map((circle) => circle.getAttribute('transform'));
    expect(turned).toEqual(['rotate(-90 60 60)', 'rotate(-90 60 60)', 'rotate(-90 60 60)']);
  });

  it('shows the reclaimable bytes in the centre and every segment in the legend', () => {
    const { container } = drawDonut(37795712204.8, 1234567, -10);
    expect(container.querySelector('.donut-label')!.textContent).toBe('1.18 MB');
    expect(container.querySelector('.donut-sub')!.textContent).toBe('Reclaimable');
    const legend = [...container.querySelectorAll('.legend li')].map((item) => item.textContent);
    expect(legend).toEqual(['Unique content35.2 GB', 'Reclaimable copies1.18 MB', 'Cross-volume copies0 B']);
    const swatches = [...container.querySelectorAll('.swatch')].map((swatch) => (swatch as HTMLElement).style.background);
    expect(swatches).toEqual(['rgb(31, 111, 102)', 'rgb(194, 120, 42)', 'rgb(138, 131, 120)']);
  });

  it('lays each legend item out as swatch, label and value side by side', () => {
    const { container } = drawDonut(3, 1, 0);
    const items = [...container.querySelectorAll('.legend > li')].map((item) =>
      [...item.children].map((part) => `${part.tagName}.${part.className}:${part.textContent}`),
    );
    expect(items).toEqual([
      ['SPAN.swatch:', 'SPAN.:Unique content', 'STRONG.:3 B'],
      ['SPAN.swatch:', 'SPAN.:Reclaimable copies', 'STRONG.:1 B'],
      ['SPAN.swatch:', 'SPAN.:Cross-volume copies', 'STRONG.:0 B'],
    ]);
  });
});
