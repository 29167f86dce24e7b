// The object the desktop shell injects before any page script runs. Without it the page is in
// preview mode and talks to the in-page mock instead.
import type { ScanEventName, ScanHandler, ScanProgress, Unsubscribe } from './types';

export interface DesktopBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
}

/** What every event delivery carries. */
export interface EventEnvelope {
  event: string;
  id: number;
  payload: ScanProgress;
}

declare global {
  interface Window {
    __TANDREL_BRIDGE__?: DesktopBridge;
  }
}

function bridgeObject(): DesktopBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const bridge = window.__TANDREL_BRIDGE__;
  return bridge !== null && typeof bridge === 'object' ? bridge : undefined;
}

export function hasDesktopBridge(): boolean {
  return bridgeObject() !== undefined;
}

function requireBridge(): DesktopBridge {
  const bridge = bridgeObject();
  if (!bridge) throw new Error('the desktop bridge is not available');
  return bridge;
}

export function bridgeInvoke(cmd: string, args: object): Promise<unknown> {
  return requireBridge().invoke(cmd, args);
}

/** Subscribes through the shell's event service for any target. */
export async function bridgeListen(event: ScanEventName, handler: ScanHandler): Promise<Unsubscribe> {
  const bridge = requireBridge();
  // A delivery already on its way when the subscription ends must not reach the old handler.
  let active = true;
  const callbackId = bridge.transformCallback((value) => {
    if (active) handler((value as EventEnvelope).payload);
  });
  const eventId = await bridge.invoke('event.listen', { event, target: { kind: 'Any' }, handler: callbackId });
  return async () => {
    active = false;
    await bridge.invoke('event.unlisten', { event, eventId });
  };
}
