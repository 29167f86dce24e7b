// A stand-in for the desktop shell's bridge: answers commands from per-test handlers, keeps the
// event service's listeners, and delivers events the way the shell does (envelope by callback id).
import type { DesktopBridge, EventEnvelope } from '../bridge';
import type { ScanProgress } from '../types';

type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

interface Listener {
  event: string;
  callbackId: number;
}

export class FakeBridge implements DesktopBridge {
  readonly calls: RecordedCall[] = [];
  /** When set, each event.listen answer waits for it: lets a test overlap a renewal with a registration. */
  listenGate: (() => Promise<void>) | null = null;
  private readonly handlers = new Map<string, CommandHandler>();
  private readonly callbacks = new Map<number, (value: unknown) => void>();
  private readonly listeners = new Map<number, Listener>();
  private nextId = 1;

  on(cmd: string, handler: CommandHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  transformCallback(fn: (value: unknown) => void): number {
    const id = this.nextId++;
    this.callbacks.set(id, fn);
    return id;
  }

  async invoke(cmd: string, args: object): Promise<unknown> {
    const record = args as Record<string, unknown>;
    this.calls.push({ cmd, args: record });
    if (cmd === 'event.listen') {
      if (this.listenGate) await this.listenGate();
      const eventId = this.nextId++;
      this.listeners.set(eventId, { event: String(record.event), callbackId: Number(record.handler) });
      return eventId;
    }
    if (cmd === 'event.unlisten') {
      this.listeners.delete(Number(record.eventId));
      return null;
    }
    const handler = this.handlers.get(cmd);
    // The framework's own rejection of an unknown command is a plain text.
    if (!handler) throw `command ${cmd} not found`;
    return handler(record);
  }

  emit(event: string, payload: ScanProgress): void {
    for (const [id, listener] of [...this.listeners]) {
      if (listener.event !== event) continue;
      const envelope: EventEnvelope = { event, id, payload };
      this.callbacks.get(listener.callbackId)?.(envelope);
    }
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((listener) => listener.event === event).length;
  }

  /** Every callback id ever registered for the event, the removed ones too. */
  callbackIdsOf(event: string): number[] {
    return this.callsOf('event.listen')
      .filter((call) => call.args.event === event)
      .map((call) => Number(call.args.handler));
  }

  /** Calls a registered callback directly, as a delivery already under way would. */
  deliverTo(callbackId: number, envelope: EventEnvelope): void {
    this.callbacks.get(callbackId)?.(envelope);
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  install(): this {
    window.__TANDREL_BRIDGE__ = this;
    return this;
  }
}

export function removeBridge(): void {
  delete window.__TANDREL_BRIDGE__;
}
